#!/usr/bin/python3
"""Writes tiny random-weight model folders and tokenizer files for the runtime's tests, with an
independent numpy reference of every model's logits and greedy continuation.

Usage: make_fixtures.py OUTDIR
"""
import json
import os
import struct
import sys

# The fixtures' products are tiny: BLAS threads would only spin against each other (and against the
# tests running beside the script), several times slower than one thread.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

VOCAB = 320
PROMPT = [5, 77, 300, 12, 256, 99, 3]
STEPS = 8


# ---------------------------------------------------------------- safetensors writing
def write_safetensors(path, tensors, pad_header=True):
    """tensors: name -> (dtype name, numpy array already in that dtype's storage type). mlx writes the
    header unpadded, so that its tensors start at any offset: pad_header=False does the same."""
    header, blobs, offset = {"__metadata__": {"format": "mlx"}}, [], 0
    for name in sorted(tensors):
        dtype, array = tensors[name]
        data = np.ascontiguousarray(array).tobytes()
        header[name] = {"dtype": dtype, "shape": list(array.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header).encode()
    if pad_header:
        text += b" " * ((8 - len(text) % 8) % 8)
    elif len(text) % 2 == 0:
        text += b" "  # an odd length: no tensor lies on its natural alignment
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text + b"".join(blobs))


def to_bf16_bits(values):
    bits = np.asarray(values, dtype=np.float32).view(np.uint32)
    rounded = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16
    return rounded.astype(np.uint16)


def from_bf16_bits(bits):
    return (bits.astype(np.uint32) << 16).view(np.float32)


def stored_float(array, dtype):
    """Returns (safetensors dtype, storage array, the float64 values a reader sees)."""
    if dtype == "F32":
        a = array.astype(np.float32)
        return "F32", a, a.astype(np.float64)
    if dtype == "F16":
        a = array.astype(np.float16)
        return "F16", a, a.astype(np.float64)
    bits = to_bf16_bits(array)
    return "BF16", bits, from_bf16_bits(bits).astype(np.float64)


def quantize(w, bits, group, scale_dtype, edges=False):
    """mlx affine quantisation: per group w ~ scale*q + bias, codes packed lowest bits first. The bias is
    the group's minimum; with `edges`, as mlx's own quantiser chooses it: the extreme of larger
    magnitude, the scale then negative where that is the maximum, and adjusted so that zero is one of
    the levels."""
    rows, cols = w.shape
    g = w.reshape(rows, cols // group, group)
    lo, hi = g.min(axis=2), g.max(axis=2)
    levels = (1 << bits) - 1
    scale = np.maximum(hi - lo, 1e-8) / levels
    bias = lo
    if edges:
        low_edge = np.abs(lo) > np.abs(hi)
        scale = np.where(low_edge, scale, -scale)
        edge = np.where(low_edge, lo, hi)
        steps = np.round(edge / scale)
        scale = np.where(steps != 0, edge / np.where(steps != 0, steps, 1), scale)
        bias = np.where(steps != 0, edge, 0.0)
    _, scale_store, scale_seen = stored_float(scale, scale_dtype)
    _, bias_store, bias_seen = stored_float(bias, scale_dtype)
    q = np.clip(np.round((g - bias_seen[..., None]) / scale_seen[..., None]), 0, levels).astype(np.uint32)
    per = 32 // bits
    q = q.reshape(rows, cols // per, per)
    packed = np.zeros((rows, cols // per), dtype=np.uint32)
    for k in range(per):
        packed |= q[:, :, k] << np.uint32(k * bits)
    seen = (scale_seen[..., None] * q.reshape(rows, cols // group, group) + bias_seen[..., None]).reshape(rows, cols)
    return packed, (scale_dtype, scale_store), (scale_dtype, bias_store), seen


# ---------------------------------------------------------------- the reference forward pass
def rms_norm(x, w, eps):
    return x / np.sqrt((x * x).mean(axis=-1, keepdims=True) + eps) * w


def rope_frequencies(cfg):
    d = cfg["head_dim"]
    freqs = 1.0 / cfg["rope_theta"] ** (np.arange(0, d, 2) / d)
    scaling = cfg.get("rope_scaling")
    if scaling and scaling.get("rope_type") == "llama3":
        factor, low, high = scaling["factor"], scaling["low_freq_factor"], scaling["high_freq_factor"]
        original = scaling["original_max_position_embeddings"]
        out = []
        for f in freqs:
            wavelength = 2 * np.pi / f
            if wavelength > original / low:
                out.append(f / factor)
            elif wavelength < original / high:
                out.append(f)
            else:
                s = (original / wavelength - low) / (high - low)
                out.append((1 - s) * f / factor + s * f)
        freqs = np.array(out)
    return freqs


def rotate(x, positions, freqs):
    half = x.shape[-1] // 2
    angle = positions[:, None, None] * freqs[None, None, :]
    c, s = np.cos(angle), np.sin(angle)
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * c - b * s, b * c + a * s], axis=-1)


def reference_logits(cfg, w, tokens):
    """Every position's logits for a whole sequence, float64, straight from the formulas."""
    h, hd, nh, nkv = cfg["hidden_size"], cfg["head_dim"], cfg["num_attention_heads"], cfg["num_key_value_heads"]
    eps = cfg["rms_norm_eps"]
    freqs = rope_frequencies(cfg)
    x = w["model.embed_tokens.weight"][tokens]
    n = len(tokens)
    positions = np.arange(n, dtype=np.float64)
    for l in range(cfg["num_hidden_layers"]):
        p = f"model.layers.{l}."
        a = rms_norm(x, w[p + "input_layernorm.weight"], eps)
        q = a @ w[p + "self_attn.q_proj.weight"].T
        k = a @ w[p + "self_attn.k_proj.weight"].T
        v = a @ w[p + "self_attn.v_proj.weight"].T
        if p + "self_attn.q_proj.bias" in w:
            q, k, v = q + w[p + "self_attn.q_proj.bias"], k + w[p + "self_attn.k_proj.bias"], v + w[p + "self_attn.v_proj.bias"]
        q, k, v = q.reshape(n, nh, hd), k.reshape(n, nkv, hd), v.reshape(n, nkv, hd)
        if p + "self_attn.q_norm.weight" in w:
            q = rms_norm(q, w[p + "self_attn.q_norm.weight"], eps)
            k = rms_norm(k, w[p + "self_attn.k_norm.weight"], eps)
        q, k = rotate(q, positions, freqs), rotate(k, positions, freqs)
        # The runtime keeps keys and values in half precision between tokens.
        k, v = k.astype(np.float16).astype(np.float64), v.astype(np.float16).astype(np.float64)
        out = np.zeros((n, nh, hd))
        mask = np.triu(np.full((n, n), -np.inf), 1)
        for head in range(nh):
            kv = head // (nh // nkv)
            scores = q[:, head] @ k[:, kv].T / np.sqrt(hd) + mask
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            scores /= scores.sum(axis=1, keepdims=True)
            out[:, head] = scores @ v[:, kv]
        x = x + out.reshape(n, nh * hd) @ w[p + "self_attn.o_proj.weight"].T
        a = rms_norm(x, w[p + "post_attention_layernorm.weight"], eps)
        g = a @ w[p + "mlp.gate_proj.weight"].T
        u = a @ w[p + "mlp.up_proj.weight"].T
        x = x + (g / (1 + np.exp(-g)) * u) @ w[p + "mlp.down_proj.weight"].T
    head = w.get("lm_head.weight", w["model.embed_tokens.weight"])
    return rms_norm(x, w["model.norm.weight"], eps) @ head.T


def greedy(cfg, w, prompt, steps):
    tokens, margins = list(prompt), []
    for _ in range(steps):
        logits = np.sort(reference_logits(cfg, w, tokens)[-1])
        margins.append(logits[-1] - logits[-2])
        tokens.append(int(np.argmax(reference_logits(cfg, w, tokens)[-1])))
    return tokens[len(prompt):], min(margins)


# ---------------------------------------------------------------- model folders
def make_model(out, name, cfg, weight_dtype, quant=None, scale_dtype="BF16", seed=0, tokenizer=None, rewrite=None):
    """quant: None or {"bits", "group_size", overrides...} written into config.json; tokenizer: the writer of
    the folder's tokenizer files; rewrite: changes config.json's settings in place (the reference keeps
    reading `cfg`)."""
    rng = np.random.default_rng(seed)
    h, hd, nh, nkv = cfg["hidden_size"], cfg["head_dim"], cfg["num_attention_heads"], cfg["num_key_value_heads"]
    inter = cfg["intermediate_size"]
    shapes = {"model.embed_tokens": (VOCAB, h)}
    vectors = {"model.norm.weight": h}
    for l in range(cfg["num_hidden_layers"]):
        p = f"model.layers.{l}."
        shapes.update({p + "self_attn.q_proj": (nh * hd, h), p + "self_attn.k_proj": (nkv * hd, h),
                       p + "self_attn.v_proj": (nkv * hd, h), p + "self_attn.o_proj": (h, nh * hd),
                       p + "mlp.gate_proj": (inter, h), p + "mlp.up_proj": (inter, h), p + "mlp.down_proj": (h, inter)})
        vectors.update({p + "input_layernorm.weight": h, p + "post_attention_layernorm.weight": h})
        if cfg["model_type"] == "qwen3":
            vectors.update({p + "self_attn.q_norm.weight": hd, p + "self_attn.k_norm.weight": hd})
        if cfg["model_type"] == "qwen2":
            vectors.update({p + "self_attn.q_proj.bias": nh * hd, p + "self_attn.k_proj.bias": nkv * hd,
                            p + "self_attn.v_proj.bias": nkv * hd})
    if not cfg.get("tie_word_embeddings", True):
        shapes["lm_head"] = (VOCAB, h)

    stored, seen = {}, {}
    for module, shape in shapes.items():
        std = 1.0 / np.sqrt(shape[1])
        if module in ("model.embed_tokens", "lm_head"):
            std = 1.0  # wide logits, so that rounding cannot change a greedy choice
        value = rng.normal(0.0, std, size=shape)
        q = None
        if quant:
            q = quant.get(module, {"bits": quant["bits"], "group_size": quant["group_size"]})
        if q:
            packed, scales, biases, dequant = quantize(value, q["bits"], q["group_size"], scale_dtype)
            stored[module + ".weight"] = ("U32", packed)
            stored[module + ".scales"] = scales
            stored[module + ".biases"] = biases
            seen[module + ".weight"] = dequant
        else:
            dtype, array, values = stored_float(value, weight_dtype)
            stored[module + ".weight"] = (dtype, array)
            seen[module + ".weight"] = values
    for vector, size in vectors.items():
        base = 0.0 if vector.endswith(".bias") else 1.0
        value = base + rng.normal(0.0, 0.2, size=size)
        if vector == "model.norm.weight":
            # Centred on zero so that a tied head does not simply repeat the last token.
            value = rng.normal(0.0, 2.0, size=size)
        dtype, array, values = stored_float(value, weight_dtype)
        stored[vector] = (dtype, array)
        seen[vector] = values

    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    config = dict(cfg)
    config["vocab_size"] = VOCAB
    if quant:
        config["quantization"] = quant
        config["quantization_config"] = quant
    if rewrite:
        rewrite(config)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=1)
    write_safetensors(os.path.join(folder, "model.safetensors"), stored)
    (tokenizer or write_tokenizer)(folder, template=cfg["model_type"] != "llama")

    logits = reference_logits(cfg, seen, PROMPT)
    continuation, margin = greedy(cfg, seen, PROMPT, STEPS)
    with open(os.path.join(folder, "reference.json"), "w") as f:
        json.dump({"prompt": PROMPT, "logits": logits.tolist(), "greedy": continuation, "margin": margin}, f)
    return continuation, margin


# ---------------------------------------------------------------- tokenizer files
def bytes_to_unicode():
    keep = list(range(33, 127)) + list(range(161, 173)) + list(range(174, 256))
    mapping, extra = {}, 0
    for b in range(256):
        if b in keep:
            mapping[b] = chr(b)
        else:
            mapping[b] = chr(256 + extra)
            extra += 1
    return mapping


def byte_text(text):
    m = bytes_to_unicode()
    return "".join(m[b] for b in text.encode("utf-8"))


QWEN_PATTERN = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*"
                r"|\s*[\r\n]+|\s+(?!\S)|\s+")

# Merges in rank order; ids follow from 256 on. "the" exists whole only through ignore_merges tests.
MERGES = [("Ġ", "t"), ("h", "e"), ("Ġt", "he"), ("Ã", "©"), ("c", "af"), ("a", "f"), ("l", "l"), ("e", "ll"),
          ("h", "ell"), ("hell", "o"), ("ä¸", "Ń"), ("ä", "¸")]
ADDED = [(300, "<|endoftext|>", True), (301, "<|im_start|>", True), (302, "<|im_end|>", True),
         (303, "[note]", False)]


def write_tokenizer(folder, template, merges_as_pairs=False, ignore_merges=False, llama=False, extra_vocab=None,
                    flagged=False):
    vocab = {byte_text_char: b for b, byte_text_char in bytes_to_unicode().items()}
    for i, (a, b) in enumerate(MERGES):
        vocab[a + b] = 256 + i
    for token, id_ in (extra_vocab or {}).items():
        vocab[token] = id_
    added = [{"id": i, "content": c, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": s} for i, c, s in ADDED]
    if flagged:
        # Added tokens that swallow the spaces before or after them, or match only as whole words.
        for id_, content, flag in [(305, "<mask>", "lstrip"), (306, "<r>", "rstrip"), (307, "yes", "single_word")]:
            entry = {"id": id_, "content": content, "single_word": False, "lstrip": False, "rstrip": False,
                     "normalized": False, "special": False}
            entry[flag] = True
            added.append(entry)
    for entry in added:
        vocab[entry["content"]] = entry["id"]
    if llama:
        added.append({"id": 304, "content": "<|begin_of_text|>", "single_word": False, "lstrip": False,
                      "rstrip": False, "normalized": False, "special": True})
        vocab["<|begin_of_text|>"] = 304
        pre = {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True}
        post = {"type": "Sequence", "processors": [
            {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": False, "use_regex": True},
            {"type": "TemplateProcessing",
             "single": [{"SpecialToken": {"id": "<|begin_of_text|>", "type_id": 0}},
                        {"Sequence": {"id": "A", "type_id": 0}}],
             "pair": [], "special_tokens": {}}]}
        normalizer = None
    else:
        pre = {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": QWEN_PATTERN}, "behavior": "Isolated", "invert": False},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False}]}
        post = {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False}
        normalizer = {"type": "NFC"}
    merges = [[a, b] for a, b in MERGES] if merges_as_pairs else [a + " " + b for a, b in MERGES]
    tokenizer = {"version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
                 "normalizer": normalizer, "pre_tokenizer": pre, "post_processor": post,
                 "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
                 "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                           "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False,
                           "ignore_merges": ignore_merges, "vocab": vocab, "merges": merges}}
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False, indent=1)
    config = {"tokenizer_class": "PreTrainedTokenizer", "eos_token": "<|im_end|>", "bos_token": None,
              "unk_token": None, "pad_token": "<|endoftext|>"}
    if llama:
        config["bos_token"] = "<|begin_of_text|>"
        config["eos_token"] = {"content": "<|endoftext|>", "special": True}
    if template:
        config["chat_template"] = ("{% for message in messages %}<|im_start|>{{ message['role'] }}\n"
                                   "{{ message['content'] }}<|im_end|>\n{% endfor %}"
                                   "{% if add_generation_prompt %}<|im_start|>assistant\n{% endif %}")
    with open(os.path.join(folder, "tokenizer_config.json"), "w") as f:
        json.dump(config, f, indent=1)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    qwen3 = {"model_type": "qwen3", "hidden_size": 64, "num_hidden_layers": 2, "num_attention_heads": 4,
             "num_key_value_heads": 2, "head_dim": 32, "intermediate_size": 128, "rms_norm_eps": 1e-6,
             "rope_theta": 1000000.0, "rope_scaling": None, "tie_word_embeddings": True,
             "eos_token_id": 302, "bos_token_id": 300}
    llama = {"model_type": "llama", "hidden_size": 64, "num_hidden_layers": 2, "num_attention_heads": 4,
             "num_key_value_heads": 1, "intermediate_size": 128, "rms_norm_eps": 1e-5, "rope_theta": 500000.0,
             "rope_scaling": {"rope_type": "llama3", "factor": 8.0, "low_freq_factor": 1.0,
                              "high_freq_factor": 4.0, "original_max_position_embeddings": 64},
             "tie_word_embeddings": False, "eos_token_id": [300, 302]}
    qwen2 = {"model_type": "qwen2", "hidden_size": 64, "num_hidden_layers": 1, "num_attention_heads": 2,
             "num_key_value_heads": 2, "intermediate_size": 96, "rms_norm_eps": 1e-6, "rope_theta": 10000.0,
             "tie_word_embeddings": True, "eos_token_id": 302}
    # Wide enough for the single-token kernels' packed layout (whole tiles of rows, 1024-column
    # chunks), which the narrow models never reach.
    qwen3_wide = dict(qwen3, hidden_size=1024, num_hidden_layers=1, num_attention_heads=8, num_key_value_heads=2,
                      head_dim=128, intermediate_size=2048)
    llama_ref = dict(llama, head_dim=16)  # the reader derives 64 / 4 itself
    qwen2_ref = dict(qwen2, head_dim=32)
    mixed = {"bits": 4, "group_size": 64,
             "model.layers.1.mlp.down_proj": {"bits": 8, "group_size": 32},
             "model.layers.0.mlp.up_proj": {"bits": 4, "group_size": 32}}
    # The wide model with layers whose steps the packed single-token path cannot all share one
    # input for: a key product in groups of 32, an up product in other groups than its gate, an
    # 8-bit output product, a down product in groups of 128.
    qwen3_wide_mixed = dict(qwen3_wide, num_hidden_layers=2)
    mixed_wide = {"bits": 4, "group_size": 64,
                  "model.layers.0.self_attn.k_proj": {"bits": 4, "group_size": 32},
                  "model.layers.0.mlp.up_proj": {"bits": 4, "group_size": 128},
                  "model.layers.1.self_attn.o_proj": {"bits": 8, "group_size": 64},
                  "model.layers.1.mlp.down_proj": {"bits": 4, "group_size": 128}}
    # A Qwen2-shaped model whose widths are not whole 1024-column chunks (896 and 1344 columns, as
    # Qwen2.5-0.5B's 896 and 4864 are not), in 8-bit codes with some 4-bit products in its second
    # layer.
    qwen2_wide = dict(qwen2, hidden_size=896, num_hidden_layers=2, num_attention_heads=14, num_key_value_heads=2,
                      head_dim=64, intermediate_size=1344)
    eight_bit_wide = {"bits": 8, "group_size": 64,
                      "model.layers.1.self_attn.q_proj": {"bits": 4, "group_size": 64},
                      "model.layers.1.self_attn.o_proj": {"bits": 4, "group_size": 64},
                      "model.layers.1.mlp.down_proj": {"bits": 4, "group_size": 64}}
    models = [
        ("qwen3-f32", qwen3, "F32", None, "BF16"),
        ("qwen3-q4", qwen3, "BF16", mixed, "BF16"),
        ("llama-f16", llama_ref, "F16", None, "BF16"),
        ("llama-q4", llama_ref, "F16", {"bits": 4, "group_size": 64}, "F16"),
        ("qwen2-bf16", qwen2_ref, "BF16", None, "BF16"),
        ("qwen3-q4-wide", qwen3_wide, "BF16", {"bits": 4, "group_size": 64}, "BF16"),
        ("qwen3-q4-wide-mixed", qwen3_wide_mixed, "BF16", mixed_wide, "BF16"),
        ("qwen2-q8-wide", qwen2_wide, "BF16", eight_bit_wide, "BF16"),
    ]
    for name, cfg, dtype, quant, scale_dtype in models:
        for seed in range(40):
            continuation, margin = make_model(out, name, cfg, dtype, quant, scale_dtype, seed)
            # Decode rounds activations to int8 (a step of max|x| / 127 per 64 elements): about
            # 0.6 % rms error per product, some 0.1–0.3 on these logits (spread ~16). A margin of
            # 1.5 keeps the greedy choice out of that noise's reach.
            if margin > 1.5:
                break
        else:
            sys.exit(f"{name}: no seed gives a wide greedy margin")
        # The reader must derive head_dim itself where the configuration leaves it out.
        if name.startswith(("llama", "qwen2")):
            path = os.path.join(out, name, "config.json")
            with open(path) as f:
                config = json.load(f)
            del config["head_dim"]
            with open(path, "w") as f:
                json.dump(config, f, indent=1)

    tok = os.path.join(out, "tokenizers")
    write_tokenizer(os.path.join(tok, "qwen"), template=True)
    write_tokenizer(os.path.join(tok, "qwen-pairs"), template=False, merges_as_pairs=True)
    write_tokenizer(os.path.join(tok, "qwen-ignore-merges"), template=True, ignore_merges=True,
                    extra_vocab={"hello": 291})
    write_tokenizer(os.path.join(tok, "llama"), template=False, llama=True)
    write_tokenizer(os.path.join(tok, "flagged"), template=False, flagged=True)

    import tier_fixtures  # imports this file's helpers
    tier_fixtures.write_all(out)


if __name__ == "__main__":
    main()
