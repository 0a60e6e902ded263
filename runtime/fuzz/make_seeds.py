#!/usr/bin/python3
"""Writes the fuzz targets' starting inputs into seeds/<target>/: small valid files of each form the
readers accept, so that the fuzzer starts from the structure rather than from random bytes.

    runtime/fuzz/make_seeds.py     # rewrites seeds/safetensors, seeds/model_config and seeds/asr_config

Inputs that once broke a reader are kept beside them by hand (named regress-*); this script leaves
those alone.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def safetensors(tensors, pad=0, metadata=None):
    """tensors: [(name, dtype, shape, raw bytes)] laid out in order after `pad` bytes."""
    header = {}
    if metadata is not None:
        header["__metadata__"] = metadata
    offset = pad
    for name, dtype, shape, raw in tensors:
        header[name] = {"dtype": dtype, "shape": shape, "data_offsets": [offset, offset + len(raw)]}
        offset += len(raw)
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 8)
    return struct.pack("<Q", len(text)) + text + b"\0" * pad + b"".join(raw for *_, raw in tensors)


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def halves(*bits):
    return struct.pack("<%dH" % len(bits), *bits)


def write(target, name, data):
    folder = os.path.join(HERE, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


def safetensors_seeds():
    # Byte 0 even: one file; odd: index, NUL, first shard (the target adds a second shard with "b").
    every_type = safetensors([
        ("a", "F32", [2], floats(1.0, -0.5)),
        ("h", "F16", [2], halves(0x3E00, 0xC000)),
        ("b", "BF16", [1, 2], halves(0x3FC0, 0xC000)),
        ("q", "U32", [1], struct.pack("<I", 0xDEADBEEF)),
        ("i", "I32", [1], struct.pack("<i", -7)),
        ("u", "U8", [3], b"\x01\x02\x03"),
        ("l", "I64", [1], struct.pack("<q", -1)),
    ], metadata={"format": "pt"})
    write("safetensors", "every-type", b"\0" + every_type)
    write("safetensors", "misaligned", b"\0" + safetensors([("w", "F32", [2, 2], floats(1, 2, 3, 4))], pad=1))
    write("safetensors", "empty-tensor", b"\0" + safetensors([("e", "F32", [0, 3], b""), ("s", "F32", [], floats(5))]))
    write("safetensors", "no-tensors", b"\0" + safetensors([], metadata={}))
    shard = safetensors([("a", "F32", [1], floats(1.0))])
    index = {"metadata": {"total_size": 12}, "weight_map": {
        "a": "model-00001-of-00002.safetensors", "b": "model-00002-of-00002.safetensors"}}
    write("safetensors", "index", b"\x01" + json.dumps(index).encode() + b"\0" + shard)
    write("safetensors", "folder-without-index", b"\x01\0" + shard)


def model_config_seeds():
    base = {"hidden_size": 64, "num_hidden_layers": 2, "num_attention_heads": 4, "num_key_value_heads": 2,
            "head_dim": 16, "intermediate_size": 128, "vocab_size": 64, "rms_norm_eps": 1e-6,
            "rope_theta": 1000000.0, "eos_token_id": [1, 2], "bos_token_id": 0}
    seeds = {
        "qwen3": {"model_type": "qwen3", "tie_word_embeddings": True},
        "qwen3-q4": {"model_type": "qwen3", "quantization": {"group_size": 64, "bits": 4,
                     "model.layers.0.mlp.down_proj": {"group_size": 32, "bits": 8},
                     "model.layers.1.self_attn.q_proj": False}},
        "qwen2-bias": {"model_type": "qwen2", "tie_word_embeddings": False, "eos_token_id": 3},
        "llama3-rope": {"model_type": "llama", "head_dim": None, "attention_bias": True,
                        "rope_scaling": {"rope_type": "llama3", "factor": 8.0, "low_freq_factor": 1.0,
                                         "high_freq_factor": 4.0, "original_max_position_embeddings": 8192}},
        "llama-linear-q8": {"model_type": "llama", "rope_scaling": {"type": "linear", "factor": 2.0},
                            "quantization_config": {"group_size": 32, "bits": 8, "mode": "affine"}},
        # Wide enough (1024 columns, rows a multiple of four) for the packed 4-bit layout.
        "qwen3-q4-packed": {"model_type": "qwen3", "hidden_size": 1024, "num_hidden_layers": 1,
                            "num_attention_heads": 2, "num_key_value_heads": 1, "head_dim": 8,
                            "intermediate_size": 16, "vocab_size": 16,
                            "quantization": {"group_size": 64, "bits": 4}},
    }
    for name, changes in seeds.items():
        config = dict(base)
        for key, value in changes.items():
            if value is None:
                config.pop(key, None)
            else:
                config[key] = value
        write("model_config", name, json.dumps(config, indent=1))
    # The hybrid: text settings nested under "text_config" as the multimodal checkpoint writes them, or
    # flat with the layer kinds from full_attention_interval; small enough to build and run.
    hybrid_text = dict(base, model_type="qwen3_5_text", num_hidden_layers=3, hidden_size=64, head_dim=16,
                       layer_types=["linear_attention", "full_attention", "linear_attention"], attn_output_gate=True,
                       rope_parameters={"rope_type": "default", "rope_theta": 10000000, "partial_rotary_factor": 0.25,
                                        "mrope_section": [1, 1, 0], "mrope_interleaved": True},
                       linear_num_key_heads=1, linear_num_value_heads=2, linear_key_head_dim=8,
                       linear_value_head_dim=16, linear_conv_kernel_dim=4, intermediate_size=64, vocab_size=32)
    del hybrid_text["rope_theta"]
    write("model_config", "qwen35-nested", json.dumps({
        "model_type": "qwen3_5", "tie_word_embeddings": True, "eos_token_id": [2, 1], "text_config": hybrid_text,
        "vision_config": {"depth": 1}, "quantization": {"group_size": 64, "bits": 4, "mode": "affine"}}, indent=1))
    flat = dict(hybrid_text, full_attention_interval=2, linear_conv_kernel_dim=2)
    del flat["layer_types"]
    write("model_config", "qwen35-flat", json.dumps(flat, indent=1))
    # MiniCPM5's shape: heads wider than hidden / heads, an untied head, the rotation in rope_parameters.
    write("model_config", "minicpm5", json.dumps(dict(
        base, model_type="llama", head_dim=32, tie_word_embeddings=False, eos_token_id=[1, 5],
        rope_parameters={"rope_type": "default", "rope_theta": 5000000.0}, rope_theta=None), indent=1))
    # config.json, NUL, generation_config.json (whose end-of-sequence ids join the others).
    generation = {"eos_token_id": [2, 4294967296, -1, 3], "do_sample": False}
    write("model_config", "generation-config",
          json.dumps(dict(base, model_type="qwen3")).encode() + b"\0" + json.dumps(generation).encode())


def asr_config_seeds():
    # Small enough that the target builds the weights and transcribes with them.
    base = {
        "preprocessor": {"sample_rate": 16000, "normalize": "per_feature", "window_size": 0.025,
                         "window_stride": 0.01, "window": "hann", "features": 16, "n_fft": 512, "log": True,
                         "frame_splicing": 1, "dither": 1e-05},
        "encoder": {"feat_in": 16, "n_layers": 1, "d_model": 16, "n_heads": 2, "ff_expansion_factor": 2,
                    "conv_kernel_size": 3, "subsampling": "dw_striding", "subsampling_factor": 4,
                    "subsampling_conv_channels": 4, "self_attention_model": "rel_pos",
                    "att_context_size": [-1, -1], "xscaling": False, "use_bias": False},
        "decoder": {"blank_as_pad": True, "vocab_size": 6, "prednet": {"pred_hidden": 8, "pred_rnn_layers": 1}},
        "joint": {"num_classes": 6, "num_extra_outputs": 3,
                  "jointnet": {"joint_hidden": 8, "activation": "relu"},
                  "vocabulary": ["<unk>", "\u2581the", "\u2581a", "s", "<|en|>", "\u2581"]},
        "decoding": {"durations": [0, 1, 2], "greedy": {"max_symbols": 3}},
    }
    seeds = {
        "plain": {},
        "biases-scaled": {"encoder": {"use_bias": True, "xscaling": True, "n_layers": 2, "subsampling_factor": 8}},
        "magnitude-no-log": {"preprocessor": {"mag_power": 1.0, "log": False, "preemph": None,
                                              "log_zero_guard_value": "tiny", "highfreq": 7000, "lowfreq": 100}},
        "durations-defaults": {"decoding": {"durations": None}, "model_defaults": {"tdt_durations": [0, 1, 2, 3, 4]},
                               "joint": {"num_extra_outputs": 5}},
        "short-frames": {"preprocessor": {"n_fft": 128, "window_size": 0.008, "window_stride": 0.004,
                                          "features": 8},
                         "encoder": {"feat_in": 8, "subsampling_factor": 2}},
    }

    def merged(into, changes):
        out = dict(into)
        for key, value in changes.items():
            if value is None:
                out.pop(key, None)
            elif isinstance(value, dict) and isinstance(out.get(key), dict):
                out[key] = merged(out[key], value)
            else:
                out[key] = value
        return out

    for name, changes in seeds.items():
        write("asr_config", name, json.dumps(merged(base, changes), indent=1, ensure_ascii=False))
    # Too large to build: only the weight check runs.
    write("asr_config", "large", json.dumps(merged(base, {"encoder": {"n_layers": 24, "d_model": 1024,
                                                                      "n_heads": 8}}), indent=1))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        sys.exit(__doc__)
    safetensors_seeds()
    model_config_seeds()
    asr_config_seeds()
