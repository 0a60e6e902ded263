"""Fixtures in the layouts of the two polish tiers' model folders, written by make_fixtures.py: hybrid
Qwen3.5 models (Gated DeltaNet and gated attention, mlx 4-bit, the text model under "language_model.",
a vision tower beside it) with hybrid_reference.py's results, a MiniCPM5-shaped Llama, and each tier's
tokenizer files.
"""
import json
import os
import shutil

import numpy as np

import hybrid_reference as hybrid
import make_fixtures as mf

PREFIX = "language_model.model."
HEAD = "language_model.lm_head"  # an untied output head


# ---------------------------------------------------------------- the hybrid model
def hybrid_shapes(config):
    """Matrices (module -> [out, in]) and vectors (name -> shape) of the text model."""
    text = hybrid.text_config(config)
    h, heads, kv, hd = text["hidden_size"], text["num_attention_heads"], text["num_key_value_heads"], text["head_dim"]
    hk, hv = text["linear_num_key_heads"], text["linear_num_value_heads"]
    dk, dv, kernel = text["linear_key_head_dim"], text["linear_value_head_dim"], text["linear_conv_kernel_dim"]
    inter = text["intermediate_size"]
    channels = 2 * hk * dk + hv * dv
    matrices = {PREFIX + "embed_tokens": (mf.VOCAB, h)}
    if not text.get("tie_word_embeddings", True):
        matrices[HEAD] = (mf.VOCAB, h)
    vectors = {PREFIX + "norm.weight": (h,)}
    for i, kind in enumerate(hybrid.layer_kinds(text)):
        p = f"{PREFIX}layers.{i}."
        vectors.update({p + "input_layernorm.weight": (h,), p + "post_attention_layernorm.weight": (h,)})
        matrices.update({p + "mlp.gate_proj": (inter, h), p + "mlp.up_proj": (inter, h),
                         p + "mlp.down_proj": (h, inter)})
        if kind == "linear_attention":
            matrices.update({p + "linear_attn.in_proj_qkv": (channels, h), p + "linear_attn.in_proj_z": (hv * dv, h),
                             p + "linear_attn.in_proj_b": (hv, h), p + "linear_attn.in_proj_a": (hv, h),
                             p + "linear_attn.out_proj": (h, hv * dv)})
            vectors.update({p + "linear_attn.conv1d.weight": (channels, kernel, 1), p + "linear_attn.A_log": (hv,),
                            p + "linear_attn.dt_bias": (hv,), p + "linear_attn.norm.weight": (dv,)})
        else:
            matrices.update({p + "self_attn.q_proj": (2 * heads * hd, h), p + "self_attn.k_proj": (kv * hd, h),
                             p + "self_attn.v_proj": (kv * hd, h), p + "self_attn.o_proj": (h, heads * hd)})
            vectors.update({p + "self_attn.q_norm.weight": (hd,), p + "self_attn.k_norm.weight": (hd,)})
    return matrices, vectors


def vector_values(name, shape, rng):
    if name.endswith("A_log"):
        return np.log(rng.uniform(0.05, 0.5, size=shape))  # decays of 0.6 to 0.97 per token
    if name.endswith("dt_bias"):
        return rng.normal(0.0, 0.5, size=shape)
    if name.endswith("conv1d.weight"):
        return rng.normal(0.0, 0.5, size=shape)
    if name == PREFIX + "norm.weight":
        return rng.normal(0.0, 2.0, size=shape)  # centred on zero: the tied head then repeats nothing
    return 1.0 + rng.normal(0.0, 0.2, size=shape)  # stored with the 1 added


def vision_tensors(rng):
    """A few tensors of the vision encoder mlx-vlm keeps beside the text model (bf16, never read)."""
    out = {}
    for name, shape in [("vision_tower.patch_embed.proj.weight", (16, 3, 2, 2, 2)),
                        ("vision_tower.blocks.0.attn.qkv.weight", (48, 16)),
                        ("vision_tower.blocks.0.attn.qkv.bias", (48,)),
                        ("vision_tower.merger.mlp.0.weight", (32, 64))]:
        dtype, array, _ = mf.stored_float(rng.normal(0.0, 1.0, size=shape), "BF16")
        out[name] = (dtype, array)
    return out


def make_hybrid(out, name, config, quant, vector_dtype, gated_norm_dtype, seed, edges=False, reference=True):
    """Writes the folder; with `reference`, also this file's reference results for mf.PROMPT (the C++
    reference of hybrid_layers_test reads the folders without them). `edges`: quantised as mlx's own
    quantiser does (see mf.quantize)."""
    rng = np.random.default_rng(seed)
    matrices, vectors = hybrid_shapes(config)
    stored, seen = {}, {"prefix": PREFIX}
    for module, shape in matrices.items():
        std = 1.0 if module.endswith(("embed_tokens", "lm_head")) else 1.0 / np.sqrt(shape[1])
        value = rng.normal(0.0, std, size=shape)
        if quant:
            packed, scales, biases, dequant = mf.quantize(value, quant["bits"], quant["group_size"], "BF16", edges)
            stored.update({module + ".weight": ("U32", packed), module + ".scales": scales,
                           module + ".biases": biases})
            seen[module + ".weight"] = dequant
        else:
            dtype, array, values = mf.stored_float(value, vector_dtype)
            stored[module + ".weight"] = (dtype, array)
            seen[module + ".weight"] = values
    for vector, shape in vectors.items():
        dtype = vector_dtype
        if vector.endswith("A_log"):
            dtype = "F32"  # the converters keep it in float32
        elif vector.endswith("linear_attn.norm.weight"):
            dtype = gated_norm_dtype
        dtype, array, values = mf.stored_float(vector_values(vector, shape, rng), dtype)
        stored[vector] = (dtype, array)
        seen[vector] = values
    stored.update(vision_tensors(rng))

    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    written = json.loads(json.dumps(config))
    hybrid.text_config(written)["vocab_size"] = mf.VOCAB
    if quant:
        written["quantization"] = quant
        written["quantization_config"] = quant
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(written, f, indent=1)
    mf.write_safetensors(os.path.join(folder, "model.safetensors"), stored, pad_header=False)
    write_qwen35_tokenizer(folder)
    if not reference:
        return None, None, seen, stored

    continuation, margin = hybrid.greedy(config, seen, mf.PROMPT, mf.STEPS)
    logits = hybrid.run(config, seen, mf.PROMPT, [len(mf.PROMPT)])
    with open(os.path.join(folder, "reference.json"), "w") as f:
        json.dump({"prompt": mf.PROMPT, "logits": logits.tolist(), "greedy": continuation, "margin": margin}, f)
    return continuation, margin, seen, stored


def shard_vision_apart(out, name, stored):
    """A copy of fixture `name` whose vision tensors sit in a shard of their own, listed by an index."""
    folder = os.path.join(out, name + "-sharded")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(out, name), folder)
    os.remove(os.path.join(folder, "model.safetensors"))
    shards = {"model-00001-of-00002.safetensors": {k: v for k, v in stored.items() if not k.startswith("vision_tower.")},
              "model-00002-of-00002.safetensors": {k: v for k, v in stored.items() if k.startswith("vision_tower.")}}
    weight_map = {}
    for shard, tensors in shards.items():
        mf.write_safetensors(os.path.join(folder, shard), tensors, pad_header=False)
        weight_map.update({tensor: shard for tensor in tensors})
    with open(os.path.join(folder, "model.safetensors.index.json"), "w") as f:
        json.dump({"metadata": {"total_size": 0}, "weight_map": weight_map}, f, indent=1)


def text_settings(**changes):
    """The text model of a tiny Qwen3.5: three DeltaNet layers then a gated attention layer, as the real
    models repeat them; grouped value heads (two per key head) and value heads wider than key heads, so
    that an index mixed up between them shows."""
    text = {"model_type": "qwen3_5_text", "hidden_size": 128, "num_hidden_layers": 4,
            "layer_types": ["linear_attention", "linear_attention", "linear_attention", "full_attention"],
            "full_attention_interval": 4, "num_attention_heads": 4, "num_key_value_heads": 2, "head_dim": 64,
            "attn_output_gate": True, "intermediate_size": 256, "hidden_act": "silu", "rms_norm_eps": 1e-6,
            "tie_word_embeddings": True, "max_position_embeddings": 262144,
            "rope_parameters": {"rope_type": "default", "rope_theta": 10000000.0, "partial_rotary_factor": 0.25,
                                "mrope_section": [2, 3, 3], "mrope_interleaved": True},
            "linear_num_key_heads": 2, "linear_num_value_heads": 4, "linear_key_head_dim": 32,
            "linear_value_head_dim": 48, "linear_conv_kernel_dim": 4, "mamba_ssm_dtype": "float32",
            "mtp_num_hidden_layers": 1, "eos_token_id": 300, "dtype": "bfloat16", "attention_bias": False}
    text.update(changes)
    return text


def nested(text):
    """The multimodal checkpoint's configuration with `text` under "text_config"."""
    return {"architectures": ["Qwen3_5ForConditionalGeneration"], "model_type": "qwen3_5",
            "image_token_id": 310, "video_token_id": 311, "vision_start_token_id": 306,
            "vision_end_token_id": 307, "tie_word_embeddings": text.get("tie_word_embeddings", True),
            "transformers_version": "4.57.0.dev0",
            "vision_config": {"depth": 1, "hidden_size": 16, "model_type": "qwen3_5"},
            "text_config": text, "eos_token_id": [302, 300]}


def hybrid_fixtures(out):
    # The wide one reaches the packed single-token kernels (whole tiles of rows, 1024-column chunks): a
    # flat configuration (model_type "qwen3_5_text") whose layer kinds follow full_attention_interval, and
    # the gated norm in float32, as conversions before the converters cast it wrote it.
    wide = text_settings(hidden_size=1024, num_attention_heads=4, num_key_value_heads=2, head_dim=256,
                         intermediate_size=2048, linear_num_key_heads=4, linear_num_value_heads=8,
                         linear_key_head_dim=128, linear_value_head_dim=128, full_attention_interval=2,
                         eos_token_id=[302, 300])
    del wide["layer_types"]
    q4 = {"group_size": 64, "bits": 4, "mode": "affine"}
    fixtures = [
        ("qwen35-f32", nested(text_settings()), None, "F32", "F32"),
        ("qwen35-q4", nested(text_settings()), q4, "BF16", "BF16"),
        ("qwen35-q4-wide", wide, q4, "BF16", "F32"),
    ]
    for name, config, quant, vector_dtype, gated_norm_dtype in fixtures:
        for seed in range(40):
            continuation, margin, seen, stored = make_hybrid(out, name, config, quant, vector_dtype,
                                                             gated_norm_dtype, seed)
            if margin > 1.5:  # see make_fixtures.main
                break
        else:
            raise SystemExit(f"{name}: no seed gives a wide greedy margin")
        hybrid.check_reference(config, seen, mf.PROMPT)
        if name == "qwen35-q4":
            shard_vision_apart(out, name, stored)


def shape_fixtures(out):
    """Tiny hybrids of other shapes, for hybrid_layers_test's layer-by-layer comparison with its own
    reference: three value heads to one key head, key heads wider than value heads, a convolution of
    three taps, half the head rotated, attention first, another epsilon and an untied head; two taps,
    every dimension rotated, the rotation's settings at the top level of a flat configuration, layer kinds
    by interval and bf16 weights; and 4-bit weights quantised as mlx's own quantiser does (scales of
    either sign), narrow and wide."""
    grouped = text_settings(hidden_size=96, num_attention_heads=6, num_key_value_heads=2, head_dim=32,
                            intermediate_size=160, rms_norm_eps=1e-5, tie_word_embeddings=False,
                            layer_types=["full_attention", "linear_attention", "linear_attention",
                                         "full_attention"],
                            rope_parameters={"rope_type": "default", "rope_theta": 10000.0,
                                             "partial_rotary_factor": 0.5, "mrope_section": [4, 2, 2],
                                             "mrope_interleaved": True},
                            linear_num_key_heads=1, linear_num_value_heads=3, linear_key_head_dim=40,
                            linear_value_head_dim=24, linear_conv_kernel_dim=3)
    two_taps = text_settings(hidden_size=64, num_attention_heads=2, num_key_value_heads=1, head_dim=32,
                             intermediate_size=96, full_attention_interval=2, rope_theta=1000000.0,
                             partial_rotary_factor=1.0, linear_num_key_heads=2, linear_num_value_heads=2,
                             linear_key_head_dim=16, linear_value_head_dim=16, linear_conv_kernel_dim=2)
    del two_taps["layer_types"], two_taps["rope_parameters"]
    edges = text_settings(linear_value_head_dim=32)
    # As wide as the packed single-token kernels take (1,024 columns), and no wider: a DeltaNet layer,
    # then an attention layer.
    packed = text_settings(hidden_size=1024, num_hidden_layers=2, layer_types=["linear_attention", "full_attention"],
                           num_attention_heads=2, num_key_value_heads=1, head_dim=256, intermediate_size=512,
                           linear_num_key_heads=2, linear_num_value_heads=4, linear_key_head_dim=64,
                           linear_value_head_dim=64)
    q4 = {"group_size": 64, "bits": 4, "mode": "affine"}
    for name, config, quant, dtype in [("qwen35-f32-grouped3", nested(grouped), None, "F32"),
                                       ("qwen35-bf16-two-taps", two_taps, None, "BF16"),
                                       ("qwen35-q4-edges", nested(edges), q4, "BF16"),
                                       ("qwen35-q4-packed", nested(packed), q4, "BF16")]:
        make_hybrid(out, name, config, quant, dtype, dtype, seed=5, edges=True, reference=False)


# ---------------------------------------------------------------- MiniCPM5
def minicpm5_fixture(out):
    """A plain Llama with MiniCPM5's particulars: heads wider than hidden / heads, an untied 4-bit head,
    rope_theta only inside "rope_parameters" (as transformers 5 writes it), end of turn and </s> both
    ending a generation, and its own tokenizer."""
    llama = {"model_type": "llama", "architectures": ["LlamaForCausalLM"], "hidden_size": 128,
             "num_hidden_layers": 2, "num_attention_heads": 4, "num_key_value_heads": 1, "head_dim": 64,
             "intermediate_size": 256, "rms_norm_eps": 1e-6, "rope_theta": 5000000.0, "rope_scaling": None,
             "max_position_embeddings": 131072, "tie_word_embeddings": False, "eos_token_id": [1, 301],
             "bos_token_id": 0, "torch_dtype": "bfloat16", "transformers_version": "5.6.2"}

    def written(config):
        config["rope_parameters"] = {"rope_type": "default", "rope_theta": config.pop("rope_theta")}
        del config["rope_scaling"]

    for seed in range(40):
        _, margin = mf.make_model(out, "minicpm5-q4", llama, "BF16", {"group_size": 64, "bits": 4, "mode": "affine"},
                                  "BF16", seed, tokenizer=write_minicpm5_tokenizer, rewrite=written)
        if margin > 1.5:
            return
    raise SystemExit("minicpm5-q4: no seed gives a wide greedy margin")


# ---------------------------------------------------------------- tokenizers
CHATML = ("{% for message in messages %}<|im_start|>{{ message['role'] }}\n{{ message['content'] }}<|im_end|>\n"
          "{% endfor %}{% if add_generation_prompt %}<|im_start|>assistant\n{% endif %}")

# Letter runs take combining marks ([\p{L}\p{M}]+), and punctuation runs leave them out.
QWEN35_PATTERN = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?[\p{L}\p{M}]+|\p{N}"
                  r"| ?[^\s\p{L}\p{M}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+")
MINICPM5_PATTERN = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}+| ?[^\s\p{L}\p{N}]+[\r\n]*"
                    r"|\s*[\r\n]+|\s+(?!\S)|\s+")


def added(id_, content, special=True):
    return {"id": id_, "content": content, "single_word": False, "lstrip": False, "rstrip": False,
            "normalized": False, "special": special}


def bpe_file(vocab, merges, added_tokens, pre, normalizer, ignore_merges):
    for entry in added_tokens:
        vocab[entry["content"]] = entry["id"]
    return {"version": "1.0", "truncation": None, "padding": None, "added_tokens": added_tokens,
            "normalizer": normalizer, "pre_tokenizer": pre,
            "post_processor": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False,
                               "use_regex": False},
            "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
            "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                      "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False,
                      "ignore_merges": ignore_merges, "vocab": vocab, "merges": [[a, b] for a, b in merges]}}


def write_files(folder, tokenizer, config):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False, indent=1)
    with open(os.path.join(folder, "tokenizer_config.json"), "w") as f:
        json.dump(config, f, indent=1)


def byte_vocab(offset):
    return {char: offset + b for b, char in mf.bytes_to_unicode().items()}


# Qwen3.5: the bytes are ids 0-255, merges from 256 (those of make_fixtures, then स and ् joined, which
# only a pattern that keeps combining marks in words can bring together), added tokens from 300.
QWEN35_MERGES = mf.MERGES + [("à", "¤"), ("à¤", "¸"), ("à", "¥"), ("à¥", "į"), ("à¤¸", "à¥į")]
QWEN35_ADDED = [added(300, "<|endoftext|>"), added(301, "<|im_start|>"), added(302, "<|im_end|>"),
                added(303, "<think>", False), added(304, "</think>", False), added(305, "<|vision_pad|>")]


def write_qwen35_tokenizer(folder, tokenizer_class="TokenizersBackend"):
    vocab = byte_vocab(0)
    for i, (a, b) in enumerate(QWEN35_MERGES):
        vocab[a + b] = 256 + i
    pre = {"type": "Sequence", "pretokenizers": [
        {"type": "Split", "pattern": {"Regex": QWEN35_PATTERN}, "behavior": "Isolated", "invert": False},
        {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False}]}
    tokenizer = bpe_file(vocab, QWEN35_MERGES, [dict(a) for a in QWEN35_ADDED], pre, {"type": "NFC"}, False)
    config = {"tokenizer_class": tokenizer_class, "add_bos_token": False, "bos_token": None,
              "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>", "unk_token": None,
              "added_tokens_decoder": {str(a["id"]): a for a in QWEN35_ADDED}, "chat_template": CHATML}
    write_files(folder, tokenizer, config)


# MiniCPM5: <s>, </s> and <unk> are ids 0-2, byte b is id 3 + b, merges from 259 ("3 4" ranks before
# "12 3", so digits merged across the groups of three would give other tokens), added tokens from 300.
MINICPM5_MERGES = [("Ġ", "t"), ("h", "e"), ("Ġt", "he"), ("3", "4"), ("1", "2"), ("12", "3"), ("4", "5"),
                   ("l", "l"), ("e", "ll"), ("h", "ell"), ("hell", "o"), ("Ġ", "w")]
MINICPM5_ADDED = [added(0, "<s>"), added(1, "</s>"), added(2, "<unk>"), added(300, "<|im_start|>"),
                  added(301, "<|im_end|>"), added(302, "<think>", False), added(303, "</think>", False)]


def write_minicpm5_tokenizer(folder, template=True, tokenizer_class="LlamaTokenizerFast"):
    del template  # the real folders always carry theirs
    vocab = byte_vocab(3)
    for i, (a, b) in enumerate(MINICPM5_MERGES):
        vocab[a + b] = 259 + i
    vocab["Ġworld"] = 290  # whole in the vocabulary, though no merge makes it
    pre = {"type": "Sequence", "pretokenizers": [
        {"type": "Split", "pattern": {"Regex": r"\p{N}{1,3}"}, "behavior": "Isolated", "invert": False},
        {"type": "Split", "pattern": {"Regex": MINICPM5_PATTERN}, "behavior": "Isolated", "invert": False},
        {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": False}]}
    tokenizer = bpe_file(vocab, MINICPM5_MERGES, [dict(a) for a in MINICPM5_ADDED], pre, None, True)
    config = {"tokenizer_class": tokenizer_class, "add_bos_token": False, "add_eos_token": False, "legacy": False,
              "bos_token": "<s>", "eos_token": "<|im_end|>", "unk_token": "<unk>", "pad_token": "<|im_end|>",
              "added_tokens_decoder": {str(a["id"]): a for a in MINICPM5_ADDED},
              "chat_template": "{{ bos_token }}" + CHATML}
    write_files(folder, tokenizer, config)


def tokenizer_fixtures(out):
    """Each tier's tokenizer under every class name its tokenizer_config.json is known to carry."""
    tok = os.path.join(out, "tokenizers")
    for cls in ("TokenizersBackend", "Qwen2Tokenizer", "Qwen2TokenizerFast", "Qwen3_5Tokenizer"):
        write_qwen35_tokenizer(os.path.join(tok, "qwen35-" + cls), cls)
    for cls in ("LlamaTokenizerFast", "LlamaTokenizer", "PreTrainedTokenizerFast", "TokenizersBackend"):
        write_minicpm5_tokenizer(os.path.join(tok, "minicpm5-" + cls), tokenizer_class=cls)
    shutil.copytree(os.path.join(tok, "qwen35-TokenizersBackend"), os.path.join(tok, "qwen35"), dirs_exist_ok=True)
    shutil.copytree(os.path.join(tok, "minicpm5-LlamaTokenizerFast"), os.path.join(tok, "minicpm5"),
                    dirs_exist_ok=True)


def write_all(out):
    hybrid_fixtures(out)
    shape_fixtures(out)
    minicpm5_fixture(out)
    tokenizer_fixtures(out)
