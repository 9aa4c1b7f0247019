#!/usr/bin/env python3
"""Holds the one door for files the user chose or owns: src/app/UserFileWriter.

Every write, rename or replacement of a file in src/ goes through UserFileWriter (which asks
about a file there, follows a link to the file replaced, checks the room and writes through
the checked writer), unless the file is one of Kavro's own, in one of the places below. The
check reads every source once and fails on any use of a way to write a file outside the door:

- AtomicFileWriter::write / writeText, a Pending write opened by hand, a juce::FileOutputStream, File::moveFileTo, copyFileTo,
  replaceFileIn, replaceWithText, replaceWithData, appendText, appendData, createOutputStream,
  TemporaryFile::overwriteTargetFileWithTemporary, rename(), fopen(), std::ofstream, an
  open() that creates (O_CREAT);
- the engine's audio writer (a CheckedAudioFileWriter of one's own), and an offline bounce
  (bounceToFile, bounceStemsToFiles) whose first argument is not a UserFileWriter grant;
- UserFileWriter::documentsOwnFile(), the consent that replaces without a question.

Such a use is allowed in the door's own files, in a file of the OWN_FILES table (a file that
writes only Kavro's own files, and never names UserFileWriter: a file that handles the
user's files marks each own-file write instead), or on a line marked, on it or on one of the
two lines above, with the comment "own file: <place>", where the place is one of OWN_PLACES,
or with "through its grant" in a file that holds a UserFileWriter::Grant (a writer handed one
of the grant's files, which counts it as written).

Usage: scripts/check-user-file-writes.py [--root <folder with the sources>]
"""

import argparse
import os
import re
import sys

# The door: the user's files are decided and written here.
DOOR = {
    "app/UserFileWriter.h",
    "app/UserFileWriter.cpp",
    # The checked writer itself, whole-file and piece by piece.
    "app/AtomicFileWriter.h",
    "app/AtomicFileWriter.cpp",
    # The engine's audio writer and the bounce behind the grant overloads.
    "engine/files/CheckedAudioFileWriter.h",
    "engine/files/CheckedAudioFileWriter.cpp",
    "engine/AudioEngine.h",
    "engine/AudioEngineBounce.cpp",
}

# The places of Kavro's own files a marked line may name.
OWN_PLACES = {
    "the settings folder",
    "the log folder",
    "the recovery folder",
    "the render folder (Kavro/renders)",
    "the remix assistant's private folder",
    "the private temporary folder",
    "beside the project (its autosave copy, named after it)",
    "beside the project (its lock, named after it)",
    "the project's own file (Save)",
}

# Files that write only Kavro's own files, each with the place it writes.
OWN_FILES = {
    "app/AppSettings.cpp": "the settings file and its copies, in the settings folder",
    "app/CrashReporter.cpp": "the crash record, in the settings folder",
    "backend/Database.cpp": "the service's database, in its own data folder",
    "app/SecretStore.cpp": "the secrets file, in the settings folder",
    "app/LogFile.cpp": "the log file, in the log folder",
    "backend/BackendService.cpp": "the service's port file, where its own arguments put it",
    "cloud/FreesoundClient.cpp": "previews, in the sound search's cache folder",
    "game/AlbumArtCache.cpp": "cover images, in the game's cache folder",
    "game/DeezerSongCache.cpp": "chart lists, in the game's cache folder",
    "game/GameProgress.cpp": "the game's progress file, in the settings folder",
    "generation/GenerationHistoryManager.cpp": "the generation history, in the settings folder",
    "library/catalogue/SampleLibraryDatabase.cpp": "the sample library's database, in the settings folder",
    "library/clap/ClapModelDownloader.cpp": "the sound model, in the models folder",
    "library/preview/WaveformThumbnailCache.cpp": "waveform thumbnails, in the cache folder",
    "model/PatternLibrary.cpp": "the pattern library, in the settings folder",
    "onboarding/OnboardingTelemetry.cpp": "the onboarding's event log, in the settings folder",
    "onboarding/UserProfileStore.cpp": "the user profile, in the settings folder",
    "plugins/PluginLoadMarker.cpp": "crash markers, in the settings folder",
    "plugins/PluginManagerFiles.cpp": "the plug-in catalogue, in the settings folder",
    "engine/recording/RecordingManager.cpp": "takes, in the project's recordings folder, under new names",
    "shell/KavroDAWApplication.cpp": "a developer's window snapshot, where its environment variable names",
    "shell/UpdateDialog.cpp": "the update download, in the private temporary folder",
    "stems/OrtRuntimeManager.cpp": "the ONNX runtime, in the settings folder",
    "stems/StemResultCache.cpp": "separated stems, in the stems cache folder",
    "transcription/TranscriptionMidiFile.cpp": "transcriptions, in Kavro's transcription folder, under new names",
    "ui/ComponentCapture.cpp": "screenshots for the agents, in the private temporary folder",
    "ui/EmbeddedFonts.cpp": "the fonts, in the private temporary folder",
    "ui/arrangement/ArrangementViewMouse.cpp": "a dragged clip's audio, in the private temporary folder",
    "ui/mixer/ChannelStripRack.cpp": "the recent effects, in the settings folder",
    "ui/plugin_windows/PluginWindowSupport.cpp": "plug-in thumbnails, in the settings folder",
    "ui/tracks/TrackListPanelInstruments.cpp": "the recent instruments, in the settings folder",
    "ui/youtube/YouTubeImportPanel.cpp": "video thumbnails, in the import's cache folder",
    "voice/BackendTtsClient.cpp": "speech audio, in the voice assistant's private folder",
    "youtube/DependencyManager.cpp": "downloaded tools, in the settings folder",
    "youtube/ExtractionPipeline.cpp": "imported audio, in the import's own folder",
}

WRITES = [
    (re.compile(r'\bAtomicFileWriter::(write|writeText)\s*\('), "AtomicFileWriter::write"),
    (re.compile(r'\bFileOutputStream\b'), "a juce::FileOutputStream"),
    (re.compile(r'(\.|->)\s*(moveFileTo|copyFileTo|replaceFileIn|replaceWithText|replaceWithData|appendText|appendData|'
                r'createOutputStream|overwriteTargetFileWithTemporary)\s*\('), "a juce::File write"),
    (re.compile(r'(std::|(?<![\w>])::)rename\s*\('), "rename()"),
    (re.compile(r'\bfopen\s*\(|\bstd::ofstream\b'), "fopen() or std::ofstream"),
    (re.compile(r'\bO_CREAT\b'), "an open() that creates a file"),
    (re.compile(r'\bCheckedAudioFileWriter\b(?!::)'), "a CheckedAudioFileWriter of its own"),
    (re.compile(r'\bdocumentsOwnFile\s*\('), "UserFileWriter::documentsOwnFile()"),
    # A piece-by-piece write opened by hand instead of through a grant (Grant::begin).
    (re.compile(r'\bpending\w*\s*(\.|->)\s*open\s*\(', re.IGNORECASE), "AtomicFileWriter::Pending::open"),
]
# An offline bounce writes the file it is given: outside the door, into a grant's file.
BOUNCE = re.compile(r'\b(bounceToFile|bounceStemsToFiles)\s*\(\s*([^,)]*)')
GRANT_ARGUMENT = re.compile(r'grant', re.IGNORECASE)
MARKER = re.compile(r'//\s*own file:\s*(.+?)\s*$')
# A writer that is handed one of a grant's files (UserFileWriter::Grant::fileFor) and counts it written.
GRANT_MARKER = re.compile(r'//\s*through its grant\b')
INCLUDE = re.compile(r'^\s*#\s*include\b')
COMMENT = re.compile(r'^\s*(//|/\*|\*)')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".inl")


def marked_place(lines, index):
    """The place a marker on the line or one of the two above names ("" for a grant's file), or None."""
    for i in range(index, max(-1, index - 3), -1):
        match = MARKER.search(lines[i])
        if match:
            return match.group(1)
        if GRANT_MARKER.search(lines[i]):
            return ""
    return None


def check(root, door=DOOR, own_files=OWN_FILES, own_places=OWN_PLACES):
    """The list of faults, each a line of text; empty when every write keeps to the door."""
    faults = []
    seen_own = set()
    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if relative in door:
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                lines = source.read().split("\n")
            shown = "src/" + relative
            if relative in own_files:
                seen_own.add(relative)
                if any("UserFileWriter" in line and not COMMENT.match(line) for line in lines):
                    faults.append(f"{shown}: writes the user's files through UserFileWriter, so it cannot be one of "
                                  f"OWN_FILES: mark each write of Kavro's own files with \"// own file: <place>\"")
                continue
            handles_grants = any("UserFileWriter::Grant" in line for line in lines)
            for number, line in enumerate(lines, 1):
                if COMMENT.match(line) or INCLUDE.match(line):
                    continue
                code = line.split("//", 1)[0]
                found = [what for pattern, what in WRITES if pattern.search(code)]
                for match in BOUNCE.finditer(code):
                    if not GRANT_ARGUMENT.search(match.group(2)):
                        found.append(f"{match.group(1)} into a file no grant holds")
                if not found:
                    continue
                place = marked_place(lines, number - 1)
                if place is None:
                    faults.append(f"{shown}:{number}: {', '.join(found)} outside the door: a file the user chose or owns "
                                  f"is written through UserFileWriter (app/UserFileWriter.h); Kavro's own file is marked "
                                  f"\"// own file: <place>\"")
                elif place == "":
                    if not handles_grants:
                        faults.append(f"{shown}:{number}: marked as writing a grant's file, but nothing here holds a "
                                      f"UserFileWriter::Grant")
                elif place not in own_places:
                    faults.append(f"{shown}:{number}: \"{place}\" is not one of Kavro's own places (OWN_PLACES)")
    for stale in sorted(set(own_files) - seen_own):
        faults.append(f"src/{stale}: listed in OWN_FILES but not there")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that src/ writes the user's files only through UserFileWriter.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    arguments = parser.parse_args(argv)
    faults = check(os.path.normpath(arguments.root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-user-file-writes: files written outside UserFileWriter in {arguments.root}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
