#!/usr/bin/env python3
"""Feeds the layer check small planted trees and the real one.

Usage: check_layers_test.py <scripts/check-layers.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)
    return os.path.join(root, "src")


class LayerCheck(unittest.TestCase):
    def run_check(self, file, include):
        with tempfile.TemporaryDirectory() as root:
            src = plant(root, {
                "app/Logger.h": "#pragma once\n",
                "model/Track.h": "#pragma once\n",
                "engine/AudioEngine.h": "#pragma once\n",
                "ui/editor/MainEditor.h": "#pragma once\n",
                file: "// planted\n#include <vector>\n" + f'#include "{include}"\n',
            })
            return check_layers.check(src)

    def test_upward_includes_fail_with_file_line_and_both_folders(self):
        cases = [
            ("model/Clip.cpp", "engine/AudioEngine.h", "model", "engine"),
            ("model/music/Scale.cpp", "ui/editor/MainEditor.h", "model", "ui/editor"),
            ("engine/processors/Strip.cpp", "ui/Theme.h", "engine", "ui"),
            ("stock_plugins/Look.cpp", "stock_plugins/pad_sampler/Pad.h", "stock_plugins", "stock_plugins/pad_sampler"),
            ("stock_plugins/layer_sampler/L.cpp", "stock_plugins/pad_sampler/Pad.h",
             "stock_plugins/layer_sampler", "stock_plugins/pad_sampler"),
            ("plugins/PluginHost.cpp", "stock_plugins/Look.h", "plugins", "stock_plugins"),
            ("session/Session.cpp", "ui/Theme.h", "session", "ui"),
            ("mcp/Server.cpp", "ui/editor/MainEditor.h", "mcp", "ui/editor"),
            ("ui/tracks/Header.cpp", "ui/mixer/Strip.h", "ui/tracks", "ui/mixer"),
            ("ai/registry/ActionRegistry.cpp", "ai/tools/ToolGroups.h", "ai/registry", "ai/tools"),
            ("ai/actions/CoreActions.cpp", "ai/tools/ToolGroups.h", "ai/actions", "ai/tools"),
            ("ai/generators/MidiPatternGenerator.cpp", "ai/actions/RoleColours.h", "ai/generators", "ai/actions"),
            ("ai/tools/SessionTools.cpp", "ai/chat/AICommandProcessor.h", "ai/tools", "ai/chat"),
        ]
        for file, include, source_folder, target_folder in cases:
            with self.subTest(file=file, include=include):
                faults = self.run_check(file, include)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(f"src/{file}:3: {source_folder} includes {target_folder} "), faults[0])

    def test_downward_and_local_includes_pass(self):
        cases = [
            ("engine/AudioEngine.cpp", "model/Track.h"),
            ("engine/processors/Strip.cpp", "engine/AudioEngine.h"),
            ("model/music/Scale.cpp", "model/Track.h"),
            ("ui/editor/MainEditor.cpp", "engine/AudioEngine.h"),
            ("ui/editor/standins/Panel.cpp", "ui/editor/MainEditor.h"),
            ("shell/Main.cpp", "ui/editor/MainEditor.h"),
            ("stock_plugins/factory/F.cpp", "stock_plugins/layer_sampler/L.h"),
            ("ai/chat/Chat.cpp", "session/Session.h"),
            ("ui/editor/MainEditor.cpp", "BinaryData.h"),
        ]
        for file, include in cases:
            with self.subTest(file=file, include=include):
                self.assertEqual(self.run_check(file, include), [])

    def test_the_main_editor_s_own_files_reach_the_assistant_through_its_features(self):
        cases = [
            ("ui/editor/MainEditor.cpp", "mcp/MCPServer.h", True),
            ("ui/editor/MainEditorPlugins.cpp", "stems/SeparationEngine.h", True),
            ("ui/editor/MainEditorDocumentController.h", "transcription/TranscriptionController.h", True),
            ("ui/editor/features/DiagnosticsFeature.cpp", "mcp/MCPServer.h", False),
            ("ui/editor/features/AudioToMidiMode.h", "transcription/TranscriptionTypes.h", False),
            ("ui/editor/MainEditorMCPAdapter.h", "mcp/MCPToolRegistry.h", False),
            ("ui/editor/MainEditor.cpp", "engine/AudioEngine.h", False),
        ]
        for file, include, fails in cases:
            with self.subTest(file=file, include=include):
                faults = self.run_check(file, include)
                self.assertEqual(len(faults), 1 if fails else 0, faults)
                if fails:
                    self.assertIn(f"src/{file}:3: the main editor's own file includes {include}", faults[0])

    def test_unplaced_folders_and_parent_paths_fail(self):
        cases = [
            ("engine/AudioEngine.cpp", "../ui/Theme.h", "through '..'"),
            ("ui/Theme.cpp", "engine/../ui/editor/MainEditor.h", "through '..'"),
            ("somewhere/Thing.cpp", "app/Logger.h", "folder somewhere has no place"),
        ]
        for file, include, expected in cases:
            with self.subTest(file=file, include=include):
                faults = self.run_check(file, include)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])

    def test_format_managers_outside_app_fail(self):
        cases = [
            ("library/Scanner.cpp", "    juce::AudioFormatManager formats;\n", True),
            ("stems/Job.cpp", "    formats.registerBasicFormats();\n", True),
            ("ui/stems/View.h", "    View (juce::AudioFormatManager& formats);\n", True),
            ("app/OutsideAudio.cpp", "    juce::AudioFormatManager manager;\n", False),
            ("engine/Files.cpp", "    // not a juce::AudioFormatManager of its own\n", False),
            ("engine/Files.cpp", "    auto reader = OutsideAudio::open (file, error);\n", False),
        ]
        for file, line, fails in cases:
            with self.subTest(file=file, line=line):
                with tempfile.TemporaryDirectory() as root:
                    faults = check_layers.check(plant(root, {"app/Logger.h": "#pragma once\n", file: line}))
                self.assertEqual(len(faults), 1 if fails else 0, faults)
                if fails:
                    self.assertIn(f"src/{file}:1: ", faults[0])
                    self.assertIn("OutsideAudio", faults[0])

    def test_juce_s_json_writer_outside_app_fails(self):
        cases = [
            ("mcp/Server.cpp", "    return juce::JSON::toString (answer, true);\n", True),
            ("cloud/Client.cpp", "    juce::JSON::writeToStream (out, body);\n", True),
            ("model/File.cpp", "    out << juce::JSON::escapeString (name);\n", True),
            ("app/JsonWriter.cpp", "    // as juce::JSON::toString lays it out\n", False),
            ("ai/Tool.cpp", "    return JsonWriter::toString (answer, true);\n", False),
            ("ai/Tool.cpp", "    // not juce::JSON::toString, which writes \\a\n", False),
        ]
        for file, line, fails in cases:
            with self.subTest(file=file, line=line):
                with tempfile.TemporaryDirectory() as root:
                    faults = check_layers.check(plant(root, {"app/Logger.h": "#pragma once\n", file: line}))
                self.assertEqual(len(faults), 1 if fails else 0, faults)
                if fails:
                    self.assertIn(f"src/{file}:1: ", faults[0])
                    self.assertIn("JsonWriter", faults[0])

    def test_juce_s_json_reader_outside_the_strict_reader_fails(self):
        cases = [
            ("backend/Service.cpp", "    const auto body = juce::JSON::parse (request.body);\n", True),
            ("cloud/Client.cpp", "    if (juce::JSON::parse (text, reply).failed())\n", True),
            ("spatial/Protocol.cpp", "    auto message = JSON::fromString (text);\n", True),
            ("ai/tools/Tool.cpp", "    juce::JavascriptEngine engine;\n", True),
            ("app/AppSettings.cpp", "    return juce::JSON::parse (file);\n", True),
            ("app/OutsideTextJson.cpp", "    // reads what juce::JSON::parse took, strictly\n", False),
            ("app/OutsideTextJson.cpp", "    return juce::JSON::parse (text, result);\n", False),
            ("mcp/JsonRpc.cpp", "    // juce::JSON::parse took trailing commas\n", False),
            ("mcp/JsonRpc.cpp", "    (void) OutsideText::parseJson (text, OutsideText::JsonType::any, message);\n", False),
        ]
        for file, line, fails in cases:
            with self.subTest(file=file, line=line):
                with tempfile.TemporaryDirectory() as root:
                    faults = check_layers.check(plant(root, {"app/Logger.h": "#pragma once\n", file: line}))
                self.assertEqual(len(faults), 1 if fails else 0, faults)
                if fails:
                    self.assertIn(f"src/{file}:1: ", faults[0])
                    self.assertIn("OutsideText::parseJson", faults[0])

    def test_libmicrohttpd_outside_net_fails(self):
        cases = [
            ("mcp/HttpTransport.cpp", "#include <microhttpd.h>\n", True),
            ("backend/Server.cpp", "    daemon = MHD_start_daemon (flags, port, nullptr, nullptr, &access, this, MHD_OPTION_END);\n", True),
            ("backend/Server.cpp", "    MHD_queue_response (connection, 200, response);\n", True),
            ("net/HttpServer.cpp", "#include <microhttpd.h>\n", False),
            ("net/HttpServer.cpp", "    daemon = MHD_start_daemon (flags, port, nullptr, nullptr, &access, this, MHD_OPTION_END);\n", False),
            ("backend/Service.cpp", "    // not MHD_start_daemon (...) of its own\n", False),
            ("backend/Service.cpp", "    const auto listening = server.start (serverOptions, *this);\n", False),
        ]
        for file, line, fails in cases:
            with self.subTest(file=file, line=line):
                with tempfile.TemporaryDirectory() as root:
                    faults = check_layers.check(plant(root, {"app/Logger.h": "#pragma once\n", file: line}))
                self.assertEqual(len(faults), 1 if fails else 0, faults)
                if fails:
                    self.assertIn(f"src/{file}:1: ", faults[0])
                    self.assertIn("net::HttpServer", faults[0])

    def test_a_file_s_own_namespace_follows_its_folder(self):
        forward = "namespace kavrodaw::model\n{\nclass Project;\n} // namespace kavrodaw::model\n\n"
        nested = "namespace kavrodaw\n{\nclass Session;\nnamespace mcp\n{\n    class MCPServer;\n}\n} // namespace kavrodaw\n\n"
        cases = [
            ("mcp/Server.h", forward + "namespace kavrodaw::mcp\n{\nclass Server;\nvoid f();\n}\n", None),
            ("services/A.h", nested + "namespace kavrodaw::services\n{\nvoid f();\n}\n", None),
            ("mcp/jsonrpc/Rpc.cpp", "namespace kavrodaw::mcp::jsonrpc\n{\nint x;\n}\n", None),
            ("shell/Loop.cpp", "namespace juce\n{\nextern int juce_argc;\n#if X\nextern bool f (bool);\n#endif\n}\n\nnamespace kavrodaw\n{\nint x;\n}\n", None),
            ("shell/Loop.cpp", "namespace juce\n{\nextern int juce_argc;\nint mine;\n}\n", "src/shell/Loop.cpp:1: namespace juce is not kavrodaw"),
            ("engine/Thing.cpp", "namespace kavrodaw::control\n{\nint x;\n}\n", None),
            ("mcp/Server.cpp", forward + "namespace kavrodaw::ui\n{\nint x;\n}\n", "src/mcp/Server.cpp:6: namespace kavrodaw::ui is not kavrodaw::mcp"),
            ("engine/Thing.cpp", "namespace kavrodaw::model\n{\nint x;\n}\n", "src/engine/Thing.cpp:1: namespace kavrodaw::model is another folder's"),
            ("key_detection/K.cpp", "namespace kavrodaw::revarev\n{\nint x;\n}\n", "src/key_detection/K.cpp:1: namespace kavrodaw::revarev is not kavrodaw::music"),
            ("spatial/S.cpp", "namespace kavrodaw::revarev\n{\nint x;\n}\n", "src/spatial/S.cpp:1: namespace kavrodaw::revarev is not kavrodaw::spatial"),
        ]
        for file, text, expected in cases:
            with self.subTest(file=file):
                with tempfile.TemporaryDirectory() as root:
                    faults = check_layers.check(plant(root, {file: text}))
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertTrue(faults[0].startswith(expected), faults[0])

    def test_a_rename_still_to_be_made_holds_until_its_row_goes(self):
        text = "namespace kavrodaw::revarev\n{\nint x;\n}\n"
        with tempfile.TemporaryDirectory() as root:
            planted = plant(root, {"key_detection/K.cpp": text, "remix/R.cpp": text})
            faults = check_layers.check(planted, pending={"key_detection": ["kavrodaw::revarev"]})
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith("src/remix/R.cpp:1: namespace kavrodaw::revarev is not kavrodaw::remix"), faults[0])

    def test_the_tree_keeps_the_order(self):
        self.assertEqual(check_layers.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
