#!/usr/bin/python3
"""Writes a tiny stand-in for the Kokoro speech model, in ONNX.

usage: /usr/bin/python3 make-model.py OUT.onnx   (Debian's python3-onnx)

Inputs and output are named and typed as the real model's: input_ids int64 [1, n], style float32
[1, 256], speed float32 [1] -> waveform float32. The waveform is style[0][0] repeated
floor(240 * n / speed) times, so a test reads the token count, the style row and the speed off
the audio it gets back.
"""
import sys

from onnx import TensorProto, checker, helper, save


def const(name, values, dtype=TensorProto.INT64, dims=None):
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(name, dtype, dims or [len(values)], values))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    nodes = [
        const("one", [1]),
        const("zeros", [0, 0]),
        const("ones", [1, 1]),
        const("samples_per_token", [240.0], TensorProto.FLOAT),
        # n, the number of token ids, as a float of shape [1]
        helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
        helper.make_node("Gather", ["ids_shape", "one"], ["n"], axis=0),
        helper.make_node("Cast", ["n"], ["n_float"], to=TensorProto.FLOAT),
        # floor(240 * n / speed) as the output's shape
        helper.make_node("Mul", ["n_float", "samples_per_token"], ["scaled"]),
        helper.make_node("Div", ["scaled", "speed"], ["length_float"]),
        helper.make_node("Floor", ["length_float"], ["length_floor"]),
        helper.make_node("Cast", ["length_floor"], ["length"], to=TensorProto.INT64),
        # style[0][0], repeated
        helper.make_node("Slice", ["style", "zeros", "ones"], ["first"]),
        helper.make_node("Reshape", ["first", "one"], ["value"]),
        helper.make_node("Expand", ["value", "length"], ["waveform"]),
    ]
    graph = helper.make_graph(
        nodes,
        "kokoro-stand-in",
        [
            helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
            helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, 256]),
            helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1]),
        ],
        [helper.make_tensor_value_info("waveform", TensorProto.FLOAT, ["samples"])],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="gantrove-tests")
    checker.check_model(model)
    save(model, sys.argv[1])


if __name__ == "__main__":
    main()
