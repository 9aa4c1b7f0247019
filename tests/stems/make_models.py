#!/usr/bin/python3
"""Writes the tiny ONNX models the stem separation tests run (python3-onnx, opset 17).

usage: make_models.py <folder> <chunk_samples> <layout1_bins> <layout1_frames>
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

folder, length, bins, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
MASKS = [0.1, 0.2, 0.3, 0.15, 0.15, 0.1]


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, f"{folder}/{name}.onnx")


def mask_graph(input_name="input", output_name="output", in_dims=None, masks=MASKS, elem=TensorProto.FLOAT):
    in_dims = in_dims or [1, 2, length]
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    m = numpy_helper.from_array(np.array(masks, dtype=np.float32).reshape(1, len(masks), 1, 1), "masks")
    nodes = [helper.make_node("Unsqueeze", [input_name, "axes"], ["u"]),
             helper.make_node("Mul", ["u", "masks"], [output_name])]
    return helper.make_graph(nodes, "mask",
                             [helper.make_tensor_value_info(input_name, elem, in_dims)],
                             [helper.make_tensor_value_info(output_name, elem, [1, len(masks), 2, length])],
                             [axes, m])


# stem = mask x source; the six masks sum to 1.
save(mask_graph(), "mask")
# The same with a symbolic length: the configuration's value fills it in.
save(mask_graph(in_dims=[1, 2, "samples"]), "mask_symbolic")
# Not a finite answer: every value is multiplied by NaN.
save(mask_graph(masks=[float("nan")] * 6), "nan")
# Tensors the configuration does not name or fit.
save(mask_graph(input_name="mix"), "wrong_name")
save(mask_graph(in_dims=[1, 2, length + 1]), "wrong_shape")

# Identity of layout 1: [1, 4, bins, frames] in and out.
dims = [1, 4, bins, frames]
save(helper.make_graph([helper.make_node("Identity", ["input"], ["output"])], "identity",
                       [helper.make_tensor_value_info("input", TensorProto.FLOAT, dims)],
                       [helper.make_tensor_value_info("output", TensorProto.FLOAT, dims)]), "identity_mdx")

# Two inputs.
save(helper.make_graph([helper.make_node("Add", ["input", "other"], ["output"])], "two",
                       [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 2, length]),
                        helper.make_tensor_value_info("other", TensorProto.FLOAT, [1, 2, length])],
                       [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 2, length])]), "two_inputs")

# Doubles instead of floats.
graph = mask_graph()
graph.input[0].type.tensor_type.elem_type = TensorProto.DOUBLE
graph.output[0].type.tensor_type.elem_type = TensorProto.DOUBLE
graph.initializer[1].CopyFrom(numpy_helper.from_array(np.array(MASKS, dtype=np.float64).reshape(1, 6, 1, 1), "masks"))
save(graph, "doubles")
print("ok")
