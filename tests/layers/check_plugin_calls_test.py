#!/usr/bin/env python3
"""Feeds the plug-in call check small planted trees and the real one.

Usage: check_plugin_calls_test.py <scripts/check-plugin-calls.py> <src folder>
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("check_plugin_calls", SCRIPT)
check_plugin_calls = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_plugin_calls)


def check_planted(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        return check_plugin_calls.check(root)


class PluginCallCheck(unittest.TestCase):
    def test_calls_around_the_owner_fail_with_file_line_and_call(self):
        cases = [
            ("ai/tools/Edit.cpp", "    instance->setStateInformation (data.getData(), size);\n", "setStateInformation"),
            ("ai/tools/Edit.cpp", "    instance.getStateInformation (block);\n", "getStateInformation"),
            ("ui/mixer/Rack.cpp", "    host.getInstanceForOwner()->setCurrentProgram (2);\n", "setCurrentProgram"),
            ("engine/Sync.cpp", "    p -> changeProgramName (0, name);\n", "changeProgramName"),
            ("model/Copy.cpp", "    i->setCurrentProgramStateInformation (d, n);\n", "setCurrentProgramStateInformation"),
            ("ai/tools/Make.cpp", "    auto made = manager.createPluginInstance (d, 48000.0, 512, error);\n", "createPluginInstance"),
            ("session/Make.cpp", "    formats.juce::AudioPluginFormatManager::createPluginInstance (d, 1.0, 1, e);\n", "createPluginInstance"),
            ("plugins/PluginHost.cpp", "    instance->setStateInformation (state.getData(), (int) state.getSize());\n", "setStateInformation"),
            ("plugins/PluginManager.cpp", "    instance->getStateInformation (block);\n", "getStateInformation"),
            ("plugins/PluginHost.cpp", "    return instance->getNumPrograms();\n", "getNumPrograms"),
            ("plugins/PluginHostRecord.cpp", "    face.program = instance->getCurrentProgram();\n", "getCurrentProgram"),
            ("ai/tools/Presets.cpp", "    names.add (copy.getInstanceForOwner()->getProgramName (i));\n", "getProgramName"),
        ]
        for file, line, call in cases:
            with self.subTest(file=file, line=line):
                faults = check_planted({file: "// planted\n" + line})
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(f"src/{file}:2: calls {call} "), faults[0])

    def test_the_owner_its_callers_the_stock_plugins_and_mere_mentions_pass(self):
        cases = [
            ("plugins/PluginCall.cpp", "    instance.setStateInformation (state.getData(), (int) state.getSize());\n"),
            ("plugins/PluginHost.cpp", "    return PluginCall::setState (target, *names, state);\n"),
            ("plugins/PluginHost.cpp", "    (void) PluginCall::setCurrentProgram (fresh, *names, index);\n"),
            ("plugins/PluginManager.cpp", "    return juce::AudioPluginFormatManager::createPluginInstance (d, r, b, e);\n"),
            ("plugins/internal/Format.cpp", "void KavroInternalPluginFormat::createPluginInstance (const D& d, double, int, C c)\n"),
            ("stock_plugins/synth/Editor.cpp", "            synth.setCurrentProgram (presetBox.getSelectedId() - 1);\n"),
            ("stock_plugins/Effect.cpp", "void StockEffectPlugin::setStateInformation (const void* data, int size)\n"),
            ("ai/tools/Edit.cpp", "    // the framework's host takes it in setStateInformation (and gives it in getStateInformation ())\n"),
            ("ai/tools/Edit.cpp", "    /* instance->setStateInformation (d, n) is not called here */\n"),
            ("ai/tools/Edit.cpp", '    Logger::info ("skipped instance->setCurrentProgram (1)");\n'),
            ("ai/tools/Edit.cpp", '    const char* text = R"(x.getStateInformation (b))";\n'),
            ("ai/tools/Edit.cpp", "    copy.selectProgram (program);\n"),
            ("ai/tools/Presets.cpp", "    const int count = copy.getProgramCount() + copy.getChosenProgram();\n"),
            ("ai/tools/Presets.cpp", "    names.add (copy.getNameOfProgram (i));\n"),
            ("plugins/PluginHost.cpp", "    (void) PluginCall::getProgramName (*instance, *names, index, name);\n"),
            ("stock_plugins/synth/Editor.cpp", "    for (int i = 0; i < synth.getNumPrograms(); ++i)\n"),
            ("tools/Fake.h", "    void setStateInformation (const void*, int) override {}\n"),
        ]
        for file, line in cases:
            with self.subTest(file=file, line=line):
                self.assertEqual(check_planted({file: line}), [])

    def test_the_tree_keeps_every_call_on_its_road(self):
        self.assertEqual(check_plugin_calls.check(SOURCE_ROOT), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
