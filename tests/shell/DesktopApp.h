#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <csignal>
#include <string>
#include <utility>
#include <vector>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavrodaw::test::desktop
{
/** Starts a program with extra environment variables and its output in files. */
inline pid_t spawnWith (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                        const juce::File& out, const juce::File& err, int keepOpenFd = -1)
{
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            replaced = replaced || entry.compare (0, extra.find ('=') + 1, extra, 0, extra.find ('=') + 1) == 0;
        if (! replaced)
            envStrings.push_back (entry);
    }
    for (const auto& extra : extraEnvironment)
        envStrings.push_back (extra);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    juce::ignoreUnused (keepOpenFd);
    pid_t pid = 0;
    const bool ok = posix_spawnp (&pid, strings[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    return ok ? pid : 0;
}

/** The process holding the program's single-instance lock, or 0 when it is free. The framework
    keeps that lock as an fcntl lock on a file in the machine-wide temporary folder, so every Kavro
    on the machine holds the same one: a test's, another checkout's, one a developer started. */
inline pid_t instanceLockHolder()
{
    const juce::File varTmp ("/var/tmp");
    const auto file = (varTmp.isDirectory() ? varTmp : juce::File ("/tmp")).getChildFile ("juceAppLock_Kavro");
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return 0;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    const bool asked = ::fcntl (fd, F_GETLK, &query) == 0;
    ::close (fd);
    return asked && query.l_type != F_UNLCK ? query.l_pid : 0;
}

/** A process's command line and its parent's, for a message that says who holds something. */
inline juce::String describeProcess (pid_t pid)
{
    auto read = [] (pid_t p, const char* what)
    {
        std::ifstream in ("/proc/" + std::to_string (p) + "/" + what, std::ios::binary);
        std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::replace (text.begin(), text.end(), '\0', ' ');
        return juce::String (text).trim();
    };
    auto commandLine = [&] (pid_t p) { return read (p, "cmdline").substring (0, 300); };
    const auto stat = read (pid, "stat");
    const int parent = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true)[1].getIntValue();
    return "pid " + juce::String ((int) pid) + " (" + commandLine (pid) + "), started by pid " + juce::String (parent) + " ("
           + commandLine (parent) + ")";
}

/** Waits while another Kavro runs on the machine; the one still running at the end, or 0. */
inline pid_t waitForNoOtherKavro (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (auto holder = instanceLockHolder(); holder != 0; holder = instanceLockHolder())
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return holder;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    return 0;
}

/** A child process: reaped when it ends, killed when this goes. */
class Child
{
public:
    Child() = default;
    Child (pid_t p) : pid (p) {}
    Child (Child&& other) noexcept : pid (std::exchange (other.pid, 0)), exited (other.exited), status (other.status) {}
    Child& operator= (Child&& other) noexcept
    {
        if (this != &other)
        {
            kill (SIGKILL);
            pid = std::exchange (other.pid, 0);
            exited = other.exited;
            status = other.status;
        }
        return *this;
    }
    ~Child() { kill (SIGKILL); }

    bool started() const noexcept { return pid != 0; }

    bool poll()
    {
        int s = 0;
        if (pid != 0 && ! exited && ::waitpid (pid, &s, WNOHANG) == pid)
        {
            exited = true;
            status = WIFEXITED (s) ? WEXITSTATUS (s) : 128 + WTERMSIG (s);
        }
        return exited;
    }

    /** True when it ended within the time; sleeps, pumps nothing. */
    bool waitForExit (int timeoutMs)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
             juce::Time::getMillisecondCounter() < until;)
        {
            if (poll())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return poll();
    }

    void kill (int signal)
    {
        if (pid != 0 && ! poll())
        {
            ::kill (pid, signal);
            if (signal == SIGKILL)
                waitForExit (5000);
        }
    }

    pid_t pid = 0;
    bool exited = false;
    int status = -1;
};

/** Asks until the answer is yes, every tenth of a second; true when it was within the time. */
inline bool askUntil (int timeoutMs, const std::function<bool()>& ask)
{
    for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
    {
        if (ask())
            return true;
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

/** Where an xdotool chain's window search starts and ends: its "search" and the index past
    its pattern (after the options, those of a number taking theirs). A search's own "--sync"
    is among its options; a "--sync" after the pattern belongs to a later step (windowactivate,
    windowmove...). Both -1 when the chain has no whole search. */
inline std::pair<int, int> findWindowSearch (const juce::StringArray& args)
{
    const int search = args.indexOf ("search");
    if (search < 0)
        return { -1, -1 };
    static const juce::StringArray optionsWithANumber { "--limit", "--screen", "--desktop", "--pid", "--maxdepth" };
    int at = search + 1;
    while (at < args.size() && args[at].startsWith ("--"))
        at += optionsWithANumber.contains (args[at]) ? 2 : 1;
    if (at >= args.size())
        return { -1, -1 };
    return { search, at + 1 };
}

/** Runs an xdotool chain once through runOnce, except that a search that waits for its window
    (its own "--sync") is asked again every tenth of a second until it finds one, for at most
    timeoutMs: xdotool ends with an error when a window goes while it reads the window list, as
    the program's windows do while it opens a dialog, and a waiting search would give up there.
    Only the search is asked again. The steps after it run once the window is there, with their
    own "--sync" kept (windowactivate waits until the window is active, so a key that follows
    goes to it); a chain with a step that acts on the program (a key, a click) is never run a
    second time, so nothing is typed or clicked twice. A chain that only looks or places
    windows is run again while it fails, within the time. Steps before the search run first, as
    a chain of their own, and a search that does not wait is looked at alone before its chain. */
inline bool runXdotoolChain (const juce::StringArray& args, int timeoutMs,
                             const std::function<bool (const juce::StringArray& chain)>& runOnce)
{
    const auto [search, pastSearch] = findWindowSearch (args);
    if (search > 0)
    {
        // The steps before the search run once, on their own; the search and what follows go
        // as a chain of their own. Run together, a step that closes a window (Return in a menu)
        // lets the search read a window list while that window goes: xdotool then ends on the X
        // server's BadWindow, the same failure as finding nothing, and the steps after the
        // search (a key for the main window) never run.
        juce::StringArray before, rest;
        for (int i = 0; i < args.size(); ++i)
            (i < search ? before : rest).add (args[i]);
        return runOnce (before) && runXdotoolChain (rest, timeoutMs, runOnce);
    }
    int searchSync = -1;
    for (int i = search + 1; search >= 0 && i < pastSearch - 1 && searchSync < 0; ++i)
        if (args[i] == "--sync")
            searchSync = i;
    if (searchSync < 0)
    {
        // A search that does not wait is looked at alone a few times first, so that a window
        // going while it reads the list (an X error, not "none") does not end the chain.
        if (search == 0 && pastSearch < args.size())
        {
            juce::StringArray searchAlone;
            for (int i = 0; i < pastSearch; ++i)
                searchAlone.add (args[i]);
            for (int look = 0; look < 3 && ! runOnce (searchAlone); ++look)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return runOnce (args);
    }

    auto chain = args;
    chain.remove (searchSync);
    const int searchEnd = pastSearch - 1; // in the chain without the search's "--sync"
    juce::StringArray searchAlone;
    for (int i = 0; i < searchEnd; ++i)
        searchAlone.add (chain[i]);
    const auto started = juce::Time::getMillisecondCounter();
    if (! askUntil (timeoutMs, [&] { return runOnce (searchAlone); }))
        return false;
    if (searchEnd == chain.size())
        return true;
    static const juce::StringArray actingSteps { "key", "keydown", "keyup", "type", "click", "mousedown", "mouseup",
                                                 "windowclose", "windowkill", "windowquit" };
    for (int i = searchEnd; i < chain.size(); ++i)
        if (actingSteps.contains (chain[i]))
            return runOnce (chain);
    const auto spent = (int) (juce::Time::getMillisecondCounter() - started);
    return askUntil (juce::jmax (0, timeoutMs - spent), [&] { return runOnce (chain); });
}

/** A display of its own (Xvfb on a free number) with a window manager, so that
    windows take focus and keys as on a desktop. Its keys do not repeat: on a busy machine
    a key's release may come late enough for the server to repeat the key, and a key
    that toggles something would then toggle it back. */
class PrivateDisplay
{
public:
    PrivateDisplay (const juce::File& folder, int width = 1600, int height = 1000)
        : framebufferFolder (folder.getChildFile ("framebuffer"))
    {
        (void) framebufferFolder.createDirectory();
        for (int number = 90 + (int) (::getpid() % 200); number < 400 && name.isEmpty(); number += 7)
        {
            const juce::File lock ("/tmp/.X" + juce::String (number) + "-lock");
            if (lock.exists())
            {
                if (lockHolderRuns (lock))
                    continue;
                // Left by a server that was killed: its lock and socket go, as a starting server clears them.
                (void) lock.deleteFile();
                (void) juce::File ("/tmp/.X11-unix/X" + juce::String (number)).deleteFile();
            }
            const auto candidate = ":" + juce::String (number);
            server = Child (spawnWith ({ "Xvfb", candidate.toStdString(), "-screen", "0",
                                         (juce::String (width) + "x" + juce::String (height) + "x24").toStdString(),
                                         "-nolisten", "tcp", "-r", "-fbdir", framebufferFolder.getFullPathName().toStdString() },
                                       {}, folder.getChildFile ("xvfb.out"), folder.getChildFile ("xvfb.err")));
            // Up when its socket is there and the lock is its own; gone at once when the number was taken.
            for (int i = 0; i < 600 && ! server.poll(); ++i)
            {
                if (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
                    && lock.loadFileAsString().trim().getIntValue() == (int) server.pid)
                {
                    name = candidate;
                    break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
        }
        // A window manager that did not come up (it ended, or never claimed the screen) is started
        // again, a moment later: without one, windows show and take the keyboard, but none is ever
        // the active one.
        for (int attempt = 0; attempt < 4 && name.isNotEmpty() && ! windowManagerUp; ++attempt)
        {
            if (attempt > 0)
            {
                std::cerr << "openbox did not come up on " << name << " (attempt " << attempt << "): "
                          << folder.getChildFile ("wm.err").loadFileAsString().trim() << std::endl;
                std::this_thread::sleep_for (std::chrono::milliseconds (500 * attempt));
            }
            windowManager.kill (SIGKILL);
            windowManager = Child (spawnWith ({ "openbox" }, { ("DISPLAY=" + name).toStdString() },
                                             folder.getChildFile ("wm.out"), folder.getChildFile ("wm.err")));
            // Up when it has claimed the screen: the root window then names its check window.
            for (const auto until = juce::Time::getMillisecondCounter() + 30000u;
                 juce::Time::getMillisecondCounter() < until && ! windowManager.poll();)
            {
                Child query (spawnWith ({ "xprop", "-display", name.toStdString(), "-root", "_NET_SUPPORTING_WM_CHECK" }, {},
                                        folder.getChildFile ("xprop.out"), folder.getChildFile ("xprop.err")));
                if (query.waitForExit (10000) && folder.getChildFile ("xprop.out").loadFileAsString().contains ("window id"))
                {
                    windowManagerUp = true;
                    break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
        }
    }

    /** The server ends with SIGTERM, so that it removes its lock and socket itself. */
    ~PrivateDisplay()
    {
        windowManager.kill (SIGTERM);
        server.kill (SIGTERM);
        (void) server.waitForExit (3000);
    }

    /** True when an X server's lock file names a process that still runs. */
    static bool lockHolderRuns (const juce::File& lock)
    {
        const auto pid = lock.loadFileAsString().trim().getIntValue();
        return pid > 0 && (::kill ((pid_t) pid, 0) == 0 || errno == EPERM);
    }

    /** True when the X server runs and a window manager has claimed its screen. */
    bool isUp() const { return name.isNotEmpty() && windowManagerUp; }

    /** What the display shows, for a failure's message: whether the window manager still runs,
        the active window and the windows shown. */
    juce::String describeWindows (const juce::File& folder)
    {
        juce::String text = windowManager.poll() ? "the window manager has ended; " : "the window manager runs; ";
        const auto out = folder.getChildFile ("xdotool.out");
        text << "active: " << (xdotool ({ "getactivewindow", "getwindowname" }, folder) ? out.loadFileAsString().trim() : juce::String ("none"));
        // The window the X server sends the keys to (a window manager's idea of the active one may differ).
        text << "; keyboard on: " << (xdotool ({ "getwindowfocus", "-f" }, folder) ? out.loadFileAsString().trim() : juce::String ("none"));
        if (xdotool ({ "getwindowfocus", "getwindowname" }, folder))
            text << " (" << out.loadFileAsString().trim() << ")";
        text << "; shown:";
        if (xdotool ({ "search", "--onlyvisible", "--name", "." }, folder))
            for (const auto& id : juce::StringArray::fromLines (out.loadFileAsString().trim()))
                if (xdotool ({ "getwindowname", id }, folder))
                    text << " \"" << out.loadFileAsString().trim() << "\"";
        return text;
    }

    /** The window manager ends; the windows stay on the display, managed by nobody. */
    void stopWindowManager()
    {
        windowManager.kill (SIGTERM);
        (void) windowManager.waitForExit (10000);
    }

    /** Asks the window (a decimal id, as xdotool gives it) to close, as a window manager's close
        button does: the WM_DELETE_WINDOW message of the window's protocols, sent to the window
        itself. True when the message was sent. libX11 is opened by name, as JUCE opens it. */
    bool askToClose (const juce::String& id) const
    {
        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        // XClientMessageEvent in the XEvent union, as libX11 lays them out (a frozen ABI).
        struct ClientMessage
        {
            int type;
            unsigned long serial;
            int sendEvent;
            void* display;
            unsigned long window, messageType;
            int format;
            long data[5];
        };
        union Event
        {
            ClientMessage message;
            long pad[24];
        };
        constexpr int clientMessageType = 33;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using SendEvent = int (*) (void*, unsigned long, int, long, Event*);
        using CloseDisplay = int (*) (void*);
        const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        const auto send = reinterpret_cast<SendEvent> (dlsym (x11, "XSendEvent"));
        const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        bool sent = false;
        const auto window = (unsigned long) id.getLargeIntValue();
        if (open != nullptr && intern != nullptr && send != nullptr && close != nullptr && window != 0)
        {
            if (auto* display = open (name.toRawUTF8()))
            {
                Event event {};
                event.message.type = clientMessageType;
                event.message.display = display;
                event.message.window = window;
                event.message.messageType = intern (display, "WM_PROTOCOLS", 0);
                event.message.format = 32;
                event.message.data[0] = (long) intern (display, "WM_DELETE_WINDOW", 0);
                event.message.data[1] = 0; // CurrentTime
                sent = send (display, window, 0, 0, &event) != 0;
                close (display); // sends what is queued
            }
        }
        dlclose (x11);
        return sent;
    }

    /** The display goes away under whatever runs on it, as when an X server dies. */
    void killServer()
    {
        windowManager.kill (SIGKILL);
        server.kill (SIGKILL);
    }

    /** Runs xdotool on this display; true when it succeeded. A "--sync" search waits
        for its window at most timeoutMs (see runXdotoolChain). */
    bool xdotool (const juce::StringArray& args, const juce::File& folder, int timeoutMs = 60000) const
    {
        return runXdotoolChain (args, timeoutMs, [this, &folder, timeoutMs] (const juce::StringArray& chain)
        {
            std::vector<std::string> argv { "xdotool" };
            for (const auto& a : chain)
                argv.push_back (a.toStdString());
            Child tool (spawnWith (argv, { ("DISPLAY=" + name).toStdString() }, folder.getChildFile ("xdotool.out"),
                                   folder.getChildFile ("xdotool.err")));
            return tool.waitForExit (timeoutMs) && tool.status == 0;
        });
    }

    /** Waits until xdotool says yes (a window by that name is shown, say), asking again
        every tenth of a second; true when it did within the time. */
    bool waitUntilXdotool (const juce::StringArray& args, const juce::File& folder, int timeoutMs = 60000) const
    {
        return askUntil (timeoutMs, [&] { return xdotool (args, folder); });
    }

    /** Waits until no shown window's name matches the pattern. A search that ended on an error of
        the X server (a window went while it read the window list) has not looked: it is not taken
        for one that found none. */
    bool waitUntilNoWindow (const juce::String& namePattern, const juce::File& folder, int timeoutMs = 60000) const
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
        {
            if (! xdotool ({ "search", "--onlyvisible", "--name", namePattern }, folder)
                && ! folder.getChildFile ("xdotool.err").loadFileAsString().contains ("X Error"))
                return true;
            if (juce::Time::getMillisecondCounter() >= until)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    /** Waits until the window that has the keyboard has the text in its name. */
    bool waitForActiveWindow (const juce::String& namePart, const juce::File& folder, int timeoutMs = 60000) const
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
        {
            if (xdotool ({ "getactivewindow", "getwindowname" }, folder)
                && folder.getChildFile ("xdotool.out").loadFileAsString().contains (namePart))
                return true;
            if (juce::Time::getMillisecondCounter() >= until)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    /** The screen's pixels in the area, read from the framebuffer that the server keeps in a file
        (an XWD image: a header of big-endian words, a colour map, then the rows); an invalid image
        when there is none or the area is not on the screen. */
    juce::Image grab (juce::Rectangle<int> area) const
    {
        juce::MemoryMappedFile map (framebufferFolder.getChildFile ("Xvfb_screen0"), juce::MemoryMappedFile::readOnly);
        const auto* bytes = static_cast<const juce::uint8*> (map.getData());
        const size_t size = map.getSize();
        if (bytes == nullptr || size < 100)
            return {};
        const auto word = [bytes] (int index) { return juce::ByteOrder::bigEndianInt (bytes + index * 4); };
        const auto headerSize = (size_t) word (0), colours = (size_t) word (19);
        const int width = (int) word (4), height = (int) word (5), bitsPerPixel = (int) word (11), lineBytes = (int) word (12);
        const bool lowByteFirst = word (7) == 0;
        const juce::uint32 masks[3] = { word (14), word (15), word (16) };
        const auto start = headerSize + colours * 12;
        if (bitsPerPixel != 32 || area.isEmpty() || ! juce::Rectangle<int> (width, height).contains (area)
            || size < start + (size_t) lineBytes * (size_t) height)
            return {};

        int shifts[3] {};
        for (int c = 0; c < 3; ++c)
            while (masks[c] != 0 && ((masks[c] >> shifts[c]) & 1) == 0)
                ++shifts[c];
        juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        juce::Image::BitmapData out (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* pixel = bytes + start + (size_t) (area.getY() + y) * (size_t) lineBytes + (size_t) area.getX() * 4;
            for (int x = 0; x < area.getWidth(); ++x, pixel += 4)
            {
                const auto value = lowByteFirst ? juce::ByteOrder::littleEndianInt (pixel) : juce::ByteOrder::bigEndianInt (pixel);
                const auto channel = [&] (int c) { return (juce::uint8) ((value & masks[c]) >> shifts[c]); };
                reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (x, y))->setARGB (255, channel (0), channel (1), channel (2));
            }
        }
        return picture;
    }

    /** The area as a PNG file; true when it was written and reads back. */
    bool savePicture (juce::Rectangle<int> area, const juce::File& file) const
    {
        const auto picture = grab (area);
        if (! picture.isValid())
            return false;
        (void) file.deleteFile();
        {
            juce::FileOutputStream stream (file);
            if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, stream))
                return false;
        }
        return juce::ImageFileFormat::loadFrom (file).isValid();
    }

    juce::String name;

private:
    juce::File framebufferFolder;
    Child server, windowManager;
    bool windowManagerUp = false;
};

/** Answers the program's start-up questions named in `known` (a first start asks both) with
    Escape, each once its box shows and has the keyboard, and waits until the log says they are
    all answered. A press that went astray (the box took the keyboard a moment after the window
    manager made it active) is made again while the box still shows. A question not in `known`
    is left to the caller: then false. At most timeoutMs for each question to come; `expected`
    is how many to wait for (all of `known` when negative). The program logs when no question is
    left to ask, also when none was asked at all: the wait ends there, not at the time limit. */
inline bool answerStartupQuestions (const PrivateDisplay& display, const juce::File& log, const juce::File& folder, Child& process,
                                    const juce::StringArray& known = { "Plugin Scan", "What's New" }, int timeoutMs = 30000,
                                    int expected = -1)
{
    const auto questionsAsked = [&log]
    {
        juce::StringArray questions;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.contains ("Startup question: "))
                questions.add (line.fromFirstOccurrenceOf ("Startup question: ", false, false));
        return questions;
    };
    // Nothing is left to ask once the all-answered line follows the last question (or comes with none asked).
    const auto allAnswered = [&log]
    {
        return log.loadFileAsString().fromLastOccurrenceOf ("Startup question: ", false, false).contains ("Startup: questions answered");
    };
    // The question at `index` is answered once another follows it or the last one is followed by the all-answered line.
    const auto answeredUpTo = [&] (int index) { return questionsAsked().size() > index + 1 || allAnswered(); };

    const int awaited = expected < 0 ? known.size() : expected;
    int answered = 0;
    // The time limit is for the next question to come: answering one (which may wait long for its box) starts it again.
    for (auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
         juce::Time::getMillisecondCounter() < until && ! process.poll();)
    {
        const auto questions = questionsAsked();
        if (questions.size() > answered)
        {
            if (! known.contains (questions[answered]))
                return false;
            for (int press = 0; press < 6 && ! answeredUpTo (answered) && ! process.poll(); ++press)
            {
                if (! display.waitForActiveWindow (questions[answered], folder, press == 0 ? 60000 : 10000) && press > 0)
                    break; // the box has gone: the last press was only slow to show in the log
                (void) display.xdotool ({ "key", "--clearmodifiers", "Escape" }, folder);
                for (const auto pressed = juce::Time::getMillisecondCounter();
                     ! answeredUpTo (answered) && juce::Time::getMillisecondCounter() < pressed + 5000 && ! process.poll();)
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
            ++answered;
            until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            continue;
        }
        if (answered >= awaited || allAnswered())
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
         answered > 0 && juce::Time::getMillisecondCounter() < until && ! process.poll();)
    {
        if (answeredUpTo (answered - 1))
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return true;
}

/** True when two pictures of the same area show the same, a text caret's blink aside (a sliver a
    few pixels wide): any other change, and pictures that are missing or of other sizes, differ. */
inline bool looksTheSame (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int left = a.getWidth(), top = a.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) == 0)
            continue;
        for (int x = 0; x < a.getWidth(); ++x)
        {
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }
    }
    return right < 0 || (right - left < 6 && bottom - top < 64);
}

/** Waits until the area shows the same picture twice, a quarter of a second apart (a blinking
    caret aside) and, when `before` is given, not the picture it showed then: the window has
    drawn what it was told to. True when it did within the time. */
inline bool waitForStillScreen (const PrivateDisplay& display, juce::Rectangle<int> area, const juce::Image* before = nullptr,
                                int timeoutMs = 30000)
{
    auto last = display.grab (area);
    for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
        auto now = display.grab (area);
        if (looksTheSame (last, now) && (before == nullptr || ! looksTheSame (*before, now)))
            return true;
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        last = std::move (now);
    }
}

/** Opens the main window's File menu with the mouse on "File". On a busy machine a click can
    come while the window is still busy (with the last dialog, or drawing itself after a start or
    a resize): the click is given again while no menu has opened. */
inline bool openTheFileMenu (const PrivateDisplay& display, const juce::File& folder)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (! display.xdotool ({ "search", "--name", "Kavro \\[BETA\\]", "mousemove", "--window", "%1", "20", "10", "click", "1" }, folder))
            return false;
        if (display.waitUntilXdotool ({ "search", "--onlyvisible", "--name", "^menu$" }, folder, 15000))
            return true;
    }
    return false;
}

/** Clicks at the point until what the click does has happened (happened waits at most the time it
    is given for it). On a busy machine a click can come while the window is still busy: it is given
    again, four times at most. */
inline bool clickUntil (const PrivateDisplay& display, const juce::String& x, const juce::String& y, const juce::File& folder,
                        const std::function<bool (int timeoutMs)>& happened)
{
    for (int click = 0; click < 4; ++click)
    {
        if (! display.xdotool ({ "mousemove", x, y, "click", "1" }, folder))
            return false;
        if (happened (15000))
            return true;
    }
    return false;
}

/** Only one Kavro may run on a machine (the framework's instance lock): the tests that start it
    take turns through this lock, waiting at most two minutes for theirs. */
class DesktopTurn
{
public:
    DesktopTurn() { held = lock.enter (120000); }
    ~DesktopTurn() { if (held) lock.exit(); }
    bool held = false;

private:
    juce::InterProcessLock lock { "kavroTestDesktopInstance" };
};

/** The real program on a display of its own, with HOME (and the settings) where the caller's TempAppData put them. */
class RunningKavro
{
public:
    RunningKavro (const PrivateDisplay& display, const juce::File& folder, const juce::String& tag, const juce::String& updateBaseUrl,
                  bool openGL = false)
        : err (folder.getChildFile ("kavro-" + tag + ".err"))
    {
        process = Child (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry" },
                                    { ("DISPLAY=" + display.name).toStdString(), openGL ? "KAVRO_OPENGL=1" : "KAVRO_OPENGL=0",
                                      ("KAVRO_UPDATE_BASE_URL=" + updateBaseUrl).toStdString(),
                                      ("KAVRODAW_BACKEND_URL=" + updateBaseUrl).toStdString() },
                                    folder.getChildFile ("kavro-" + tag + ".out"), err));
    }

    juce::String log() const { return err.loadFileAsString(); }

    /** Waits until the log holds the text (or the program ended). */
    bool waitForLog (const juce::String& text, int timeoutMs)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
             juce::Time::getMillisecondCounter() < until;)
        {
            if (log().contains (text))
                return true;
            if (process.poll())
                return log().contains (text);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return log().contains (text);
    }

    /** Waits until the main window is being made: after a sign-in, or at once when a stored session was still valid. */
    bool waitForMainWindow (int timeoutMs)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
             juce::Time::getMillisecondCounter() < until;)
        {
            if (hasMainWindow())
                return true;
            if (process.poll())
                return hasMainWindow();
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return hasMainWindow();
    }

    bool hasMainWindow() const
    {
        const auto text = log();
        return text.contains ("Startup: sign-in complete; constructing main window.")
               || text.contains ("Startup: backend session restored");
    }

    juce::File err;
    Child process;
};
} // namespace kavrodaw::test::desktop
