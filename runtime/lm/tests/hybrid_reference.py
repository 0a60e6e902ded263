"""The hybrid model's forward pass (Gated DeltaNet layers beside gated full-attention layers) in float64,
straight from the formulas, one operation at a time: the reference the runtime's Qwen3.5 fixtures are
checked against.

State carries over between calls (each DeltaNet layer's last convolution inputs and its recurrent state,
each attention layer's keys and values), so that a prompt fed in one call, in pieces or token by token can
be compared. `bug` names one deliberate fault; check_reference() proves that each of them changes the
output, so that the reference cannot share a fault with the runtime unnoticed.
"""
import numpy as np

BUGS = ("conv_wrong_side", "no_l2_norm", "split_order", "one_plus_w_norms", "rotary_dims", "state_dropped")


def text_config(config):
    """The text model's settings: nested under "text_config", or the whole configuration."""
    return config.get("text_config", config)


def layer_kinds(text):
    if "layer_types" in text:
        return list(text["layer_types"])
    interval = text.get("full_attention_interval", 4)
    return ["full_attention" if (i + 1) % interval == 0 else "linear_attention"
            for i in range(text["num_hidden_layers"])]


def rotary_dims(text):
    rope = text.get("rope_parameters", {})
    factor = rope.get("partial_rotary_factor", text.get("partial_rotary_factor", 1.0))
    return int(text["head_dim"] * factor)


def rope_theta(text):
    return text.get("rope_parameters", {}).get("rope_theta", text.get("rope_theta", 10000.0))


def rms_norm(x, w, eps):
    return x / np.sqrt((x * x).mean(axis=-1, keepdims=True) + eps) * w


def silu(x):
    return x / (1.0 + np.exp(-x))


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


def softplus(x):
    return np.log1p(np.exp(x))


def new_state(config):
    text = text_config(config)
    k = text["linear_conv_kernel_dim"]
    channels = 2 * text["linear_num_key_heads"] * text["linear_key_head_dim"] + \
        text["linear_num_value_heads"] * text["linear_value_head_dim"]
    layers = []
    for kind in layer_kinds(text):
        if kind == "linear_attention":
            layers.append({"conv": np.zeros((k - 1, channels)),
                           "S": np.zeros((text["linear_num_value_heads"], text["linear_key_head_dim"],
                                          text["linear_value_head_dim"]))})
        else:
            layers.append({"keys": [], "values": []})
    return {"position": 0, "layers": layers}


def delta_net(text, w, p, h, state, bug):
    """One DeltaNet layer over the rows h [n, hidden]; updates the layer's state."""
    n = h.shape[0]
    hk, hv = text["linear_num_key_heads"], text["linear_num_value_heads"]
    dk, dv = text["linear_key_head_dim"], text["linear_value_head_dim"]
    kernel = text["linear_conv_kernel_dim"]
    eps = text["rms_norm_eps"]
    u = h @ w[p + "linear_attn.in_proj_qkv.weight"].T
    z = (h @ w[p + "linear_attn.in_proj_z.weight"].T).reshape(n, hv, dv)
    b = h @ w[p + "linear_attn.in_proj_b.weight"].T
    a = h @ w[p + "linear_attn.in_proj_a.weight"].T

    taps = w[p + "linear_attn.conv1d.weight"][:, :, 0]  # [channels, kernel], tap kernel-1 on the newest
    if bug == "state_dropped":
        state["S"][:] = 0.0
        state["conv"][:] = 0.0
    if bug == "conv_wrong_side":
        window = np.concatenate([u, np.zeros((kernel - 1, u.shape[1]))])  # the newest input first
    else:
        window = np.concatenate([state["conv"], u])
    c = np.stack([(taps.T * window[t:t + kernel]).sum(axis=0) for t in range(n)])
    state["conv"] = np.concatenate([state["conv"], u])[-(kernel - 1):] if kernel > 1 else state["conv"]
    c = silu(c)

    key_width = hk * dk
    if bug == "split_order":  # keys before queries
        q, k = c[:, key_width:2 * key_width], c[:, :key_width]
    else:
        q, k = c[:, :key_width], c[:, key_width:2 * key_width]
    v = c[:, 2 * key_width:].reshape(n, hv, dv)
    q, k = q.reshape(n, hk, dk), k.reshape(n, hk, dk)
    if bug != "no_l2_norm":
        q = q / np.sqrt((q * q).sum(axis=-1, keepdims=True) + 1e-6)
        k = k / np.sqrt((k * k).sum(axis=-1, keepdims=True) + 1e-6)
    q = q * dk ** -0.5

    beta = sigmoid(b)
    decay = np.exp(-np.exp(w[p + "linear_attn.A_log"]) * softplus(a + w[p + "linear_attn.dt_bias"]))
    out = np.zeros((n, hv, dv))
    S = state["S"]
    for t in range(n):
        for j in range(hv):
            kappa = j // (hv // hk)
            S[j] = decay[t, j] * S[j]
            delta = beta[t, j] * (v[t, j] - S[j].T @ k[t, kappa])
            S[j] = S[j] + np.outer(k[t, kappa], delta)
            out[t, j] = S[j].T @ q[t, kappa]
    y = rms_norm(out, w[p + "linear_attn.norm.weight"], eps) * silu(z)
    return y.reshape(n, hv * dv) @ w[p + "linear_attn.out_proj.weight"].T


def rotate(x, positions, text, bug):
    """Rotates each head's first rotary_dims(text) dimensions in halves (i, i + rot/2)."""
    rot = rotary_dims(text)
    hd = x.shape[-1]
    lo = hd - rot if bug == "rotary_dims" else 0
    part = x[..., lo:lo + rot]
    freqs = 1.0 / rope_theta(text) ** (np.arange(0, rot, 2) / rot)
    angle = positions[:, None, None] * freqs[None, None, :]
    c, s = np.cos(angle), np.sin(angle)
    half = rot // 2
    x1, x2 = part[..., :half], part[..., half:]
    out = x.copy()
    out[..., lo:lo + rot] = np.concatenate([x1 * c - x2 * s, x2 * c + x1 * s], axis=-1)
    return out


def gated_attention(text, w, p, h, state, positions, bug, norm):
    n = h.shape[0]
    heads, kv_heads, hd = text["num_attention_heads"], text["num_key_value_heads"], text["head_dim"]
    t = (h @ w[p + "self_attn.q_proj.weight"].T).reshape(n, heads, 2 * hd)
    query, gate = t[..., :hd], t[..., hd:]
    k = (h @ w[p + "self_attn.k_proj.weight"].T).reshape(n, kv_heads, hd)
    v = (h @ w[p + "self_attn.v_proj.weight"].T).reshape(n, kv_heads, hd)
    query = norm(query, w[p + "self_attn.q_norm.weight"])
    k = norm(k, w[p + "self_attn.k_norm.weight"])
    query, k = rotate(query, positions, text, bug), rotate(k, positions, text, bug)
    # The runtime keeps keys and values in half precision between tokens.
    state["keys"].extend(k.astype(np.float16).astype(np.float64))
    state["values"].extend(v.astype(np.float16).astype(np.float64))
    keys, values = np.array(state["keys"]), np.array(state["values"])
    total = keys.shape[0]
    start = total - n
    out = np.zeros((n, heads, hd))
    for head in range(heads):
        kv = head // (heads // kv_heads)
        scores = query[:, head] @ keys[:, kv].T / np.sqrt(hd)
        for row in range(n):
            scores[row, start + row + 1:] = -np.inf
        scores = np.exp(scores - scores.max(axis=1, keepdims=True))
        scores /= scores.sum(axis=1, keepdims=True)
        out[:, head] = scores @ values[:, kv]
    out = out * sigmoid(gate)
    return out.reshape(n, heads * hd) @ w[p + "self_attn.o_proj.weight"].T


def forward(config, w, tokens, state, bug=None):
    """Logits [n, vocab] of every row of `tokens`, continuing from `state` (which is updated)."""
    text = text_config(config)
    eps = text["rms_norm_eps"]
    prefix = w["prefix"]

    def norm(x, weight):
        # The files store these norms' weights with the 1 already added; HF's own checkpoints do not.
        return rms_norm(x, (1.0 + weight) if bug == "one_plus_w_norms" else weight, eps)

    tokens = list(tokens)
    n = len(tokens)
    positions = state["position"] + np.arange(n, dtype=np.float64)
    x = w[prefix + "embed_tokens.weight"][tokens]
    for i, kind in enumerate(layer_kinds(text)):
        p = f"{prefix}layers.{i}."
        h = norm(x, w[p + "input_layernorm.weight"])
        if kind == "linear_attention":
            x = x + delta_net(text, w, p, h, state["layers"][i], bug)
        else:
            x = x + gated_attention(text, w, p, h, state["layers"][i], positions, bug, norm)
        h = norm(x, w[p + "post_attention_layernorm.weight"])
        g = h @ w[p + "mlp.gate_proj.weight"].T
        up = h @ w[p + "mlp.up_proj.weight"].T
        x = x + (silu(g) * up) @ w[p + "mlp.down_proj.weight"].T
    state["position"] += n
    head = w.get("head", w[prefix + "embed_tokens.weight"])
    return norm(x, w[prefix + "norm.weight"]) @ head.T


def run(config, w, tokens, pieces, bug=None):
    """Every row's logits with the tokens fed in pieces of the given sizes."""
    state = new_state(config)
    out, at = [], 0
    for size in pieces:
        out.append(forward(config, w, tokens[at:at + size], state, bug))
        at += size
    return np.concatenate(out)


def greedy(config, w, prompt, steps):
    """The greedy continuation, fed token by token after the prompt, and its smallest top-two margin."""
    state = new_state(config)
    logits = forward(config, w, prompt, state)[-1]
    tokens, margins = [], []
    for _ in range(steps):
        ranked = np.sort(logits)
        margins.append(ranked[-1] - ranked[-2])
        tokens.append(int(np.argmax(logits)))
        logits = forward(config, w, [tokens[-1]], state)[-1]
    return tokens, min(margins)


def check_reference(config, w, tokens):
    """Fails unless one call, several calls and one token per call agree, and unless every deliberate
    fault changes the logits: a reference blind to a fault could not catch it in the runtime."""
    whole = run(config, w, tokens, [len(tokens)])
    spread = whole.max() - whole.min()
    for pieces in ([3, len(tokens) - 3], [1] * len(tokens)):
        worst = np.abs(run(config, w, tokens, pieces) - whole).max()
        if worst > 1e-9 * spread:
            raise SystemExit(f"reference: pieces {pieces} differ from one call by {worst}")
    for bug in BUGS:
        # A dropped state only shows when the prompt comes in several calls.
        pieces = [1] * len(tokens) if bug == "state_dropped" else [len(tokens)]
        changed = np.abs(run(config, w, tokens, pieces, bug) - whole).max()
        if changed < 1e-2 * spread:
            raise SystemExit(f"reference: the fault '{bug}' moves no logit (at most {changed})")
