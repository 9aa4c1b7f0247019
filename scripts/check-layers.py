#!/usr/bin/env python3
"""Holds the layer order of src/: a library includes only the folders below it.

Reads every `#include "<folder>/..."` line of the sources once and fails on any include
that the table below does not allow, naming the file, the line and the two folders.
src/CMakeLists.txt describes the same order in words; this table is the one that counts.

In the same pass it fails on any juce::AudioFormatManager (or juce's plain format
registration) outside src/app: audio files from outside open only through OutsideAudio,
whose one manager holds the guarded readers.

Usage: scripts/check-layers.py [--root <folder with the sources>] [--print]
"""

import argparse
import os
import re
import sys

# Each folder with the folders it builds on. A folder may include itself and, through
# the folders it builds on, everything below them. A sub-folder without a row of its
# own belongs to the nearest folder above it that has one (engine/processors is
# engine, model/music is model, a new ui/<view> is the UI foundation until it gets
# its row). A row for a folder that does not exist yet is fine.
LAYERS = [
    ("app", []),
    # The ONNX Runtime loader (the runtime is opened at run time).
    ("ort", ["app"]),
    # The AI layer's clients and services: HTTP, SSE, account and gateway clients.
    ("cloud", ["app"]),
    ("backend", ["cloud"]),
    # The separation records and the stem preview player sit below stems: the engine mixes the player.
    ("stems/records", ["app"]),
    ("stems/player", ["stems/records"]),
    ("stems", ["cloud", "ort", "stems/player"]),
    ("transcription", ["cloud", "ort"]),
    ("generation", ["cloud"]),
    # Companion streaming: protocol, event server, rings, discovery, level frames, debug events.
    ("spatial", ["app"]),
    # The document model, with the MIDI file code and the chord and scale vocabulary.
    ("model", ["app"]),
    # The remix assistant's key detector, used by the sample library's analysis.
    ("key_detection", ["model"]),
    # Plug-in hosting, with the "KavroInternal" format and the stock descriptions.
    ("plugins", ["model"]),
    # The stock plug-ins' shared part, the two samplers on it, and the factory
    # library that registers all of them with the hosting format.
    ("stock_plugins", ["plugins"]),
    ("stock_plugins/pad_sampler", ["stock_plugins"]),
    ("stock_plugins/layer_sampler", ["stock_plugins"]),
    ("stock_plugins/factory", ["stock_plugins/pad_sampler", "stock_plugins/layer_sampler"]),
    ("engine", ["stock_plugins", "model", "stems/player", "spatial"]),
    # The sample library's catalogue and analysis (its CLAP model runs through the ONNX Runtime loader).
    ("library", ["engine", "cloud", "ort", "key_detection"]),
    # The remix assistant's engines: chords, bass, progressions, transcribers, analysis, ideas, preview synth.
    ("remix", ["engine", "stems", "key_detection"]),
    # The headless project session: project, engine, undo and the document services.
    ("session", ["library", "stock_plugins/factory", "stems", "transcription", "generation"]),
    # Tool registry and tools, then chat, then the MCP server (no UI header in any).
    ("ai", ["session", "backend"]),
    ("ai/chat", ["ai"]),
    # The game and tutorial engine: challenges over the tool registry, reference and
    # tutorial analysis, progress, the chart client and the song and cover caches.
    ("game", ["ai"]),
    ("mcp", ["ai/chat"]),
    # The assistant around a session: registry, chat, MCP server, stems, library, transcription, the game engine.
    ("services", ["mcp", "game"]),
    # The UI foundation, then its views, then the main editor, then the shell.
    ("ui", ["mcp"]),
    ("ui/settings", ["ui"]),
    ("ui/plugin_windows", ["ui"]),
    ("ui/tracks", ["ui/settings", "ui/plugin_windows"]),
    ("ui/arrangement", ["ui/tracks"]),
    ("ui/mixer", ["ui/tracks"]),
    ("ui/pianoroll", ["ui"]),
    ("ui/debug", ["ui"]),
    # The sample library's views (sample browser and companions, MIDI file browser).
    ("ui/library", ["ui"]),
    ("ui/stems", ["ui"]),
    # The welcome window and the feedback dialog, before the main window exists.
    ("ui/welcome", ["ui"]),
    # The chat assistant's side panel.
    ("ui/chat", ["ui"]),
    # The onboarding: profile, event log, starter project, chat bridge, question dialog, spotlight.
    ("onboarding", ["ui/chat"]),
    ("ui/editor", ["ui/arrangement", "ui/mixer", "ui/pianoroll", "ui/debug", "ui/library", "ui/stems", "ui/welcome",
                   "ui/chat", "onboarding", "services"]),
    ("shell", ["ui/editor"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A format manager of one's own reads outside files past the guarded readers.
PLAIN_AUDIO_READER = re.compile(r'\b(AudioFormatManager|registerBasicFormats)\b')
COMMENT = re.compile(r'^\s*(//|/\*|\*)')
# The folder whose OutsideAudio owns the one format manager.
AUDIO_READER_HOME = "app"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".inl")


def closure(layers):
    """Every folder with the set of folders it may include (itself and all below)."""
    direct = dict(layers)
    for folder, below in layers:
        for other in below:
            if other not in direct:
                raise SystemExit(f"check-layers: {folder} builds on {other}, which has no row")
    allowed = {}

    def visit(folder, trail):
        if folder in allowed:
            return allowed[folder]
        if folder in trail:
            raise SystemExit("check-layers: the table has a cycle through " + " -> ".join(trail + [folder]))
        result = {folder}
        for other in direct[folder]:
            result |= visit(other, trail + [folder])
        allowed[folder] = result
        return result

    for folder, _ in layers:
        visit(folder, [])
    return allowed


def owner(path, folders):
    """The table folder a path (relative to src, '/'-separated) belongs to, or None."""
    parts = path.split("/")
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in folders:
            return candidate
    return None


def check(root, layers=LAYERS):
    """The list of faults, each a line of text; empty when every include keeps the order."""
    allowed = closure(layers)
    folders = set(allowed)
    top_level = {name for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}
    top_level |= {folder.split("/", 1)[0] for folder in folders}
    faults = []

    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        relative_directory = os.path.relpath(directory, root).replace(os.sep, "/")
        if relative_directory == ".":
            continue
        source_folder = owner(relative_directory, folders)
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            file_path = os.path.join(directory, name)
            shown = os.path.relpath(file_path, os.path.dirname(root)).replace(os.sep, "/")
            if source_folder is None:
                faults.append(f"{shown}: folder {relative_directory} has no place in the layer table")
                continue
            with open(file_path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    if source_folder != AUDIO_READER_HOME and PLAIN_AUDIO_READER.search(line) and not COMMENT.match(line):
                        faults.append(f"{shown}:{number}: {source_folder} uses a juce::AudioFormatManager of its own; "
                                      f"audio files open through OutsideAudio (app/OutsideAudio.h)")
                    match = INCLUDE.match(line)
                    if match is None:
                        continue
                    target = match.group(1)
                    if ".." in target.split("/"):
                        faults.append(f"{shown}:{number}: {source_folder} includes {target} through '..'")
                        continue
                    if "/" not in target or target.split("/", 1)[0] not in top_level:
                        continue  # a header beside the file, generated or from outside src
                    target_folder = owner(target.rsplit("/", 1)[0], folders)
                    if target_folder is None:
                        faults.append(f"{shown}:{number}: {source_folder} includes {target}, "
                                      f"whose folder has no place in the layer table")
                    elif target_folder not in allowed[source_folder]:
                        faults.append(f"{shown}:{number}: {source_folder} includes {target_folder} "
                                      f"({target}), which is not below it")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that src/ includes only downward.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    parser.add_argument("--print", action="store_true", help="print the table and exit")
    arguments = parser.parse_args(argv)

    if arguments.print:
        for folder, below in LAYERS:
            print(f"{folder}: {', '.join(below) if below else '-'}")
        return 0

    faults = check(os.path.normpath(arguments.root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: upward or unplaced includes, or plain audio readers, in {arguments.root}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
