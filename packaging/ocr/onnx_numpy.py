"""A small ONNX evaluator in numpy: just the operators of the PP-OCRv4 recognition graph.

Debian 12's python3-onnx (1.12) has no reference evaluator, and the preparation must show that
the rewritten graphs compute what the originals compute. Speed is not a goal here.
"""

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from onnx import helper, mapping, numpy_helper


def _attrs(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def _conv(x, w, b, a):
    group = a.get("group", 1)
    sh, sw = a.get("strides", [1, 1])
    if a.get("dilations", [1, 1]) != [1, 1]:
        raise NotImplementedError("dilated convolution")
    pt, pl, pb, pr = a.get("pads", [0, 0, 0, 0])
    x = np.pad(x, ((0, 0), (0, 0), (pt, pb), (pl, pr)))
    m, cg, kh, kw = w.shape
    n, c = x.shape[:2]
    win = sliding_window_view(x, (kh, kw), axis=(2, 3))[:, :, ::sh, ::sw]
    oh, ow = win.shape[2:4]
    win = win.reshape(n, group, c // group, oh, ow, kh, kw)
    wg = w.reshape(group, m // group, cg, kh, kw)
    y = np.einsum("ngchwij,gmcij->ngmhw", win, wg, optimize=True).reshape(n, m, oh, ow)
    if b is not None:
        y = y + b.reshape(1, -1, 1, 1)
    return y.astype(np.float32)


def _average_pool(x, a):
    kh, kw = a["kernel_shape"]
    sh, sw = a.get("strides", [1, 1])
    if any(a.get("pads", [0, 0, 0, 0])):
        raise NotImplementedError("padded average pool")
    win = sliding_window_view(x, (kh, kw), axis=(2, 3))[:, :, ::sh, ::sw]
    return win.mean(axis=(4, 5)).astype(np.float32)


def _slice(x, ins, a):
    if len(ins) > 1:  # opset 10 and later: the bounds are inputs
        starts, ends = ins[1], ins[2]
        axes = ins[3] if len(ins) > 3 and ins[3] is not None else range(len(starts))
        steps = ins[4] if len(ins) > 4 and ins[4] is not None else [1] * len(starts)
    else:
        starts, ends = a["starts"], a["ends"]
        axes = a.get("axes", range(len(starts)))
        steps = [1] * len(starts)
    index = [slice(None)] * x.ndim
    for s, e, ax, st in zip(starts, ends, axes, steps):
        index[int(ax)] = slice(int(s), int(e), int(st))
    return x[tuple(index)]


def _reshape(x, shape):
    shape = [x.shape[i] if int(d) == 0 else int(d) for i, d in enumerate(shape)]
    return x.reshape(shape)


def _divide(x, y):
    if np.issubdtype(x.dtype, np.integer) and np.issubdtype(y.dtype, np.integer):
        return (x // y).astype(x.dtype)
    return (x / y).astype(x.dtype)


def _softmax(x, axis):
    e = np.exp(x - x.max(axis=axis, keepdims=True))
    return e / e.sum(axis=axis, keepdims=True)


def _clip(x, ins, a):
    low = ins[1] if len(ins) > 1 and ins[1] is not None else a.get("min", -np.inf)
    high = ins[2] if len(ins) > 2 and ins[2] is not None else a.get("max", np.inf)
    return np.clip(x, low, high).astype(x.dtype)


def _batch_norm(x, scale, bias, mean, var, a):
    shape = (1, -1) + (1,) * (x.ndim - 2)
    inv = scale / np.sqrt(var + a.get("epsilon", 1e-5))
    return ((x - mean.reshape(shape)) * inv.reshape(shape) + bias.reshape(shape)).astype(np.float32)


def run_node(node, ins):
    a = _attrs(node)
    op = node.op_type
    x = ins[0] if ins else None
    binary = {"Add": np.add, "Sub": np.subtract, "Mul": np.multiply, "Pow": np.power}
    if op == "Constant":
        return numpy_helper.to_array(a["value"])
    if op in binary:
        return binary[op](x, ins[1]).astype(np.result_type(x, ins[1]))
    if op == "Div":
        return _divide(x, ins[1])
    if op == "Conv":
        return _conv(x, ins[1], ins[2] if len(ins) > 2 else None, a)
    if op == "BatchNormalization":
        return _batch_norm(*ins[:5], a)
    if op == "Clip":
        return _clip(x, ins, a)
    if op == "Cast":
        return x.astype(mapping.TENSOR_TYPE_TO_NP_TYPE[a["to"]])
    if op == "MatMul":
        return np.matmul(x, ins[1])
    if op == "Slice":
        return _slice(x, ins, a)
    if op == "ReduceMean":
        axes = tuple(a["axes"]) if "axes" in a else None
        return x.mean(axis=axes, keepdims=bool(a.get("keepdims", 1))).astype(x.dtype)
    if op == "Transpose":
        return np.transpose(x, a.get("perm"))
    if op == "Sigmoid":
        return (1.0 / (1.0 + np.exp(-x))).astype(x.dtype)
    if op == "HardSigmoid":
        return np.clip(a.get("alpha", 0.2) * x + a.get("beta", 0.5), 0, 1).astype(x.dtype)
    if op == "Relu":
        return np.maximum(x, 0)
    if op == "Sqrt":
        return np.sqrt(x)
    if op == "Softmax":
        return _softmax(x, a.get("axis", 1)).astype(x.dtype)
    if op == "Concat":
        return np.concatenate(ins, axis=a["axis"])
    if op == "Squeeze":
        return np.squeeze(x, axis=tuple(a["axes"]))
    if op == "Reshape":
        return _reshape(x, ins[1])
    if op == "Shape":
        return np.array(x.shape, dtype=np.int64)
    if op == "GlobalAveragePool":
        return x.mean(axis=tuple(range(2, x.ndim)), keepdims=True)
    if op == "AveragePool":
        return _average_pool(x, a)
    raise NotImplementedError(op)


def evaluate(graph, feeds, keep_all=False):
    """Every node in order; returns the graph's outputs (or every value when keep_all)."""
    values = dict(feeds)
    for init in graph.initializer:
        values[init.name] = numpy_helper.to_array(init)
    for node in graph.node:
        ins = [values[name] if name else None for name in node.input]
        values[node.output[0]] = run_node(node, ins)
    if keep_all:
        return values
    return [values[o.name] for o in graph.output]
