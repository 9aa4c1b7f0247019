#!/usr/bin/python3
"""Writes two tiny CLAP-shaped encoders (python3-onnx, opset 17) into a folder.

Text: input_ids and attention_mask (int64 [1, 77]) -> embedding [1, 8]:
      (float(input_ids) * float(attention_mask)) @ W, W[t, k] = 1 when t % 8 == k.
Audio: input (float [1, 480000]) -> [1, 8]: the mean of each of eight 60000-sample windows.

usage: make_clap_models.py <folder>
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

folder = sys.argv[1]


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, f"{folder}/{name}")


w = np.zeros((77, 8), dtype=np.float32)
for t in range(77):
    w[t, t % 8] = 1.0
text = helper.make_graph(
    [helper.make_node("Cast", ["input_ids"], ["ids_f"], to=TensorProto.FLOAT),
     helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
     helper.make_node("Mul", ["ids_f", "mask_f"], ["masked"]),
     helper.make_node("MatMul", ["masked", "W"], ["text_embeds"])],
    "text",
    [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 77]),
     helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, 77])],
    [helper.make_tensor_value_info("text_embeds", TensorProto.FLOAT, [1, 8])],
    [numpy_helper.from_array(w, "W")])
save(text, "clap_text_encoder.onnx")

shape = numpy_helper.from_array(np.array([1, 8, 60000], dtype=np.int64), "shape")
audio = helper.make_graph(
    [helper.make_node("Reshape", ["input", "shape"], ["windows"]),
     helper.make_node("ReduceMean", ["windows"], ["audio_embeds"], axes=[2], keepdims=0)],
    "audio",
    [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 480000])],
    [helper.make_tensor_value_info("audio_embeds", TensorProto.FLOAT, [1, 8])],
    [shape])
save(audio, "clap_audio_encoder.onnx")
print("ok")
