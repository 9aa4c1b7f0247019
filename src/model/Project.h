#pragma once

#include "app/UserFileWriter.h"
#include "model/Bus.h"
#include "model/EditTargets.h"
#include "model/MarkerTrack.h"
#include "model/ModelValues.h"
#include "model/PatternLibrary.h"
#include "model/ProjectMetadata.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/TransportState.h"
#include "model/VCAGroup.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw
{
class ReleaseQueue;
} // namespace kavrodaw

namespace kavrodaw::model
{
class PluginLookup;

/** The document: metadata, the ordered tracks, the buses and the master bus,
    the VCA groups, transport settings, tempo map, marker lane, pattern library
    and the project-level preset and sample mappings.

    One object lives for the whole life of the main editor; a new document or an
    opened file is put into this same object (createNewEmpty, load). Message
    thread only, except that notifyStructureChanged and endStructureBatch may be
    called from another thread (the message is then sent asynchronously).

    Tracks removed with removeTrack or clearTracks are retired, not destroyed:
    their objects stay valid until the project is destroyed, so raw pointers and
    undo actions that hold them never dangle. Removed buses are retired the same
    way. Before load and createNewEmpty replace the content they tell the
    listeners (projectContentAboutToBeReplaced: the engine stops reading the old
    content then); the tracks and buses they drop go to the shared epoch
    reclaimer, which frees them once no audio block can still hold them.
    Afterwards they tell the listeners again (projectContentReplaced), and the
    action executor clears the undo history then.
*/
class Project : public juce::ChangeBroadcaster
{
public:
    Project();
    explicit Project (const juce::String& name);
    ~Project() override;

    /** What hasUnsavedChanges takes in before it answers: what the plug-ins reported changing
        (cheap: the title asks it on its timer), or that and what the plug-ins whose windows are
        open hold (each such plug-in's state is read: for the roads that ask "save changes?" or
        refuse over unsaved changes). */
    enum class Untaken
    {
        reported,
        reportedAndOpenWindows
    };

    /** Told around the replacement of the whole content by load or createNewEmpty. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The content is about to go: stop using its tracks and buses now. */
        virtual void projectContentAboutToBeReplaced (Project&) {}

        /** The track is about to leave the track list (removeTrack, clearTracks), by
            whatever road: an edit, an undo or redo, a tool's rollback. It is still in the
            list; what belongs in it (a take still recording into it) goes in now, so
            that it leaves and comes back with the track. */
        virtual void trackAboutToBeRemoved (Project&, Track&) {}

        virtual void projectContentReplaced (Project&) = 0;

        /** The project is asked whether it has unsaved changes (hasUnsavedChanges): what
            belongs in it and was not taken into it yet (what a plug-in changed in its own
            window) goes in now and marks it changed, so that no question, refusal or save
            answers without it. With Untaken::reportedAndOpenWindows, also what a plug-in whose
            window is open may hold without having told of it. Message thread. */
        virtual void projectAskedForUnsavedChanges (Project&, Untaken) {}

        /** The song went from saved to changed or back (an edit, a save, an undo to where it
            was saved, by any road). Told on the message thread only, at once; a listener
            that draws does so on a later turn. */
        virtual void projectSavedStateChanged (Project&) {}
    };

    /** Where load and createNewEmpty put the content they replace (tracks, buses, the master
        bus, and the tracks and buses retired by the edits of the history that goes with it): a
        queue that lets go of them a few at a time on later turns of the message loop, so that
        their plug-ins are not destroyed while the new content is put in place. Without one (or
        null) they go to the shared epoch reclaimer, which frees them at once when no audio block
        can hold them, and the retired ones stay until the project goes. */
    void setReleaseQueue (ReleaseQueue* queue) noexcept { releaseQueue = queue; }

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    //==============================================================================
    // Metadata and key
    const ProjectMetadata& getMetadata() const { return metadata; }
    void setMetadata (const ProjectMetadata& newMetadata);
    /** Notes that the automatic metering insert has been offered to this project (see
        ProjectMetadata::monitorMeterOffered). Not an edit: the project is not marked changed. */
    void noteMonitorMeterOffered() noexcept { metadata.monitorMeterOffered = true; }
    /** Records the rate and block size the project is being played at (the running
        audio device's), so that sample positions and the saved file follow them. Not an
        edit: the dirty flag stays as it is. Values outside what a project may hold are ignored.
    */
    void setRunningAudioSettings (double sampleRate, int bufferSize);
    juce::String getName() const { return metadata.name; }
    juce::String getAuthor() const { return metadata.author; }
    juce::String getDescription() const { return metadata.description; }
    void setName (const juce::String& name);
    void setAuthor (const juce::String& author);
    void setDescription (const juce::String& description);
    juce::String getKeyRoot() const { return metadata.keyRoot; }
    juce::String getKeyScale() const { return metadata.keyScale; }

    /** Root trimmed and upper-cased ("C" when empty); scale trimmed and
        lower-cased, anything but "major", "minor" or "pentatonic" giving "minor".
    */
    void setMusicalKey (const juce::String& root, const juce::String& scale);
    double getTempo() const;
    void setTempo (double bpm);

    /** Copies the tempo map's first tempo and time signature into the metadata
        and sets its format version to 1.
    */
    void syncMetadataSnapshotFromModel();

    TransportState& getTransportState() { return transportState; }
    const TransportState& getTransportState() const { return transportState; }
    TempoMap& getTempoMap() { return tempoMap; }
    const TempoMap& getTempoMap() const { return tempoMap; }
    MarkerTrack* getMarkerTrack() { return markerTrack.get(); }
    const MarkerTrack* getMarkerTrack() const { return markerTrack.get(); }
    PatternLibrary* getPatternLibrary() { return patternLibrary.get(); }
    const PatternLibrary* getPatternLibrary() const { return patternLibrary.get(); }

    //==============================================================================
    // Dirty state
    void markDirty();
    void markClean()
    {
        const bool was = std::exchange (dirty, false);
        ++cleanMarks;
        if (was)
            tellOfSavedState();
    }
    void setDirty (bool shouldBeDirty);
    /** The flag as it stands, without taking anything in first (see hasUnsavedChanges). */
    bool isDirty() const { return dirty; }
    /** Go up with every markDirty and every markClean (a save, a load, a new song): what tells
        the undo history where the song was saved and what changed it since. */
    juce::uint64 getDirtyMarks() const noexcept { return dirtyMarks; }
    juce::uint64 getCleanMarks() const noexcept { return cleanMarks; }

    /** True when the project changed since it was saved or loaded, changes not yet taken into
        it included: its listeners take them in first (Listener::projectAskedForUnsavedChanges)
        when asked on the message thread. */
    bool hasUnsavedChanges (Untaken what = Untaken::reported) const;
    void updateModifiedTime();

    /** The dirty flag with the modification time that goes with it. */
    struct ChangeStamp
    {
        bool dirty = false;
        juce::Time modifiedTime;
        juce::uint64 changes = 0;
    };

    ChangeStamp getChangeStamp() const { return { dirty, metadata.modifiedTime, changeCount }; }

    /** Puts back the flag and time read before an edit that turned out to change nothing,
        so that the project does not read as changed for it. */
    void restoreChangeStamp (const ChangeStamp& stamp)
    {
        dirty = stamp.dirty;
        metadata.modifiedTime = stamp.modifiedTime;
        changeCount = stamp.changes;
    }

    /** Moves on with every markDirty: a save written from a copy taken at one count marks the
        project saved only while the count is still the same (nothing changed since the copy). */
    juce::uint64 getChangeCount() const noexcept { return changeCount; }

    //==============================================================================
    // Tracks
    Track* addTrack (const juce::String& name, TrackType type, int index = -1);

    /** Puts an existing track object into the list at the index (appended when
        the index is out of range); used by undo to bring removed tracks back
        whole. The id must not be in use. A name another track has taken since
        gets the first free number after it (NameRule::settled), so no undo or
        redo makes two tracks of one name. Reindexes, notifies, marks dirty.
    */
    Track* insertTrack (std::unique_ptr<Track> track, int index);
    bool removeTrack (const juce::Uuid& id);
    bool removeTrack (int index);

    /** Hands back a retired track object (the last one retired with that id), or
        null; for undo steps that bring a removed track back as the very same
        object, so that everything holding it stays valid. The caller puts it
        back with insertTrack.
    */
    std::unique_ptr<Track> takeRetiredTrack (const juce::Uuid& id);
    /** Does now what removeTrack does first: takes the live states of the track's plug-ins
        into its records (Track::takeLivePluginStates) and tells the listeners
        (trackAboutToBeRemoved). For an undo step that keeps a copy of the track before
        removing it, so that what belongs in the track (what its plug-ins play, a take still
        recording into it) is in the copy. */
    void tellTrackAboutToBeRemoved (Track& track);
    void clearTracks();
    void moveTrack (int from, int to);
    Track* getTrack (const juce::Uuid& id);
    const Track* getTrack (const juce::Uuid& id) const;
    Track* getTrackByIndex (int index);
    const Track* getTrackByIndex (int index) const;
    Track* getTrackByName (const juce::String& name);
    int getNumTracks() const { return (int) tracks.size(); }
    const std::vector<std::unique_ptr<Track>>& getTracks() const { return tracks; }
    void reindexTracks();

    /** The first track holding a clip with that id, or null. */
    Track* findTrackOwningClip (const juce::Uuid& clipId);

    /** The first clip with that id on any track, or null. */
    Clip* findClip (const juce::Uuid& clipId);

    //==============================================================================
    // Buses
    Bus* addBus (const juce::String& name, BusType type);
    /** Retires the bus, the live states of its plug-ins taken into its records first. */
    bool removeBus (const juce::Uuid& id);

    /** Puts an existing bus object into the list at the index (appended when the
        index is out of range); used by undo to bring a removed bus back whole.
        Refused (null) when a bus with its id is present. A name another bus has
        taken since is numbered (NameRule::settled). Sends a change message,
        marks dirty.
    */
    Bus* insertBus (std::unique_ptr<Bus> bus, int index);

    /** Hands back a retired bus object (the last one retired with that id), or
        null; the caller puts it back with insertBus.
    */
    std::unique_ptr<Bus> takeRetiredBus (const juce::Uuid& id);

    /** The position of the bus in the list (master not included), or -1. */
    int indexOfBus (const juce::Uuid& id) const;
    Bus* getBus (const juce::Uuid& id);
    Bus* getBusByName (const juce::String& name);
    Bus* getBusByIndex (int index);
    Bus* getMasterBus() { return masterBus.get(); }
    const Bus* getMasterBus() const { return masterBus.get(); }
    int getNumBuses() const { return (int) buses.size(); }
    const std::vector<std::unique_ptr<Bus>>& getBuses() const { return buses; }
    void reindexBuses() {}
    void initializeMasterBus();

    /** Sends the bus's output to another bus, or to the master mix with the null id.
        A route that would make a bus feed itself, directly or through other buses,
        is refused with a warning. False for a refused route or an unknown bus;
        otherwise marks the project dirty and sends a change message.
    */
    bool setBusOutput (const juce::Uuid& busId, const juce::Uuid& outputBusId);

    /** Whether sending the bus's output to newOutputId would make a bus feed itself. */
    bool wouldCreateBusCycle (const juce::Uuid& busId, const juce::Uuid& newOutputId) const;

    /** For each bus, in list order, the bus its output feeds, or the null id for
        the master mix: when it has no output, when the id names no bus or the bus
        itself, and for the bus that closes a cycle a damaged file may still hold
        (the last bus of the cycle in list order).
    */
    std::vector<juce::Uuid> getBusOutputsWithoutCycles() const;

    //==============================================================================
    // Change messages
    /** The broadcaster's change message (these two hide its own), counted: every edit sends
        one of them, but for an edit of tracks' fader levels or pans and nothing else, which
        sends sendLevelChangeMessage, one of tracks' own settings, which sends
        sendTrackSettingsChangeMessage, one of inserts, which sends sendInsertChangeMessage,
        one of the song's key, which sends sendKeyChangeMessage, and one of the tempo, the
        meter or the loop, which sends sendTimelineChangeMessage. */
    void sendChangeMessage();
    void sendSynchronousChangeMessage();
    /** The change message for an edit of tracks' fader levels or pans and nothing else, which
        every listener still gets; getContentChangeCount stays as it is. A fader drag sends
        one for each move. */
    void sendLevelChangeMessage();
    /** The change message for an edit of the song's key and nothing else, which every listener
        still gets; getContentChangeCount stays as it is (neither the tracks nor the timeline
        draw the key, and nothing plays it). */
    void sendKeyChangeMessage();
    /** The change message for an edit of the tempo, the meter (their map's events) or the
        transport's loop (its range or switch) and nothing else; a tempo change may also set
        the stretch ratios of beat-matched audio clips. Every listener still gets it;
        getContentChangeCount stays as it is and getTimelineChangeCount moves on, so a view
        redraws only what it draws of them (bar lines, audio measured in seconds, the loop),
        and the engine plays on with the same processors and its clips' data made again. */
    void sendTimelineChangeMessage();
    /** Moves on with every sendTimelineChangeMessage. */
    juce::uint64 getTimelineChangeCount() const noexcept { return timelineChanges.load(); }
    /** Moves on with every change message but sendLevelChangeMessage's,
        sendTrackSettingsChangeMessage's, sendInsertChangeMessage's, sendKeyChangeMessage's and
        sendTimelineChangeMessage's, and when the content is replaced: a listener that finds it
        the same as at its last change message has nothing to redraw but what it draws of
        levels, pans, inserts, the key, the tempo, meter and loop, and the settings of the
        tracks getTracksWithSettingsChangedSince names. */
    juce::uint64 getContentChangeCount() const noexcept { return contentChanges.load(); }
    /** The change message for an edit of the listed tracks' own settings and nothing else,
        what their headers show (name, colour, mute, solo, arm, monitor, audition): never the
        track list, a folder, a routing or a clip. Every listener still gets it;
        getContentChangeCount stays as it is, and getTracksWithSettingsChangedSince names the
        tracks. Message thread. */
    void sendTrackSettingsChangeMessage (const std::vector<juce::Uuid>& trackIds);
    /** The change message for an edit of inserts, instruments or their settings and nothing
        else (an insert added, removed, moved or bypassed, a parameter, a state, a preset): of
        them the views beside the mixer draw only an instrument's name and bypass and the names
        of the inserts automation lanes drive. Every listener still gets it; the content count
        stays as it is and getInsertChangeCount moves on, so a listener that compares the
        inserts with the song compares them again. */
    void sendInsertChangeMessage();
    /** sendInsertChangeMessage's, told to every listener before it returns: what the engine
        sends when a new graph, or its chains brought in line, play the song's plug-ins. A graph
        changes nothing the song draws but what its plug-in slots show, so a view that draws no
        insert is left as it is (a view under the mixer repainted whole repaints every strip
        lying over it). */
    void sendSynchronousInsertChangeMessage();
    /** Moves on with every sendInsertChangeMessage and sendSynchronousInsertChangeMessage and
        when the content is replaced. */
    juce::uint64 getInsertChangeCount() const noexcept { return insertChanges.load(); }
    /** Moves on with every sendTrackSettingsChangeMessage. Message thread. */
    juce::uint64 getTrackSettingsChangeCount() const noexcept { return trackSettingsChanges; }
    /** The tracks named by the settings change messages sent since the settings change count
        was `since`, each once. Message thread. */
    std::vector<juce::Uuid> getTracksWithSettingsChangedSince (juce::uint64 since) const;

    //==============================================================================
    // Structure notification
    void notifyStructureChanged();
    void beginStructureBatch();
    void endStructureBatch();

    //==============================================================================
    // Mappings
    juce::Array<juce::var> getProjectPresetMappings() const { return presetMappings; }
    juce::Array<juce::var> getProjectSampleMappings() const { return sampleMappings; }
    void setProjectPresetMappings (const juce::Array<juce::var>& mappings);
    void setProjectSampleMappings (const juce::Array<juce::var>& mappings);
    juce::String upsertProjectPresetMapping (const juce::var& mapping);
    juce::String upsertProjectSampleMapping (const juce::var& mapping);
    bool removeProjectPresetMapping (const juce::String& id);
    bool removeProjectSampleMapping (const juce::String& id);

    //==============================================================================
    /** Turns this object into a new empty project with the given name. Sends no
        change message; tells the listeners that the content was replaced.
    */
    void createNewEmpty (const juce::String& name);

    //==============================================================================
    // Queries
    std::vector<Track*> getTracksByType (TrackType type) const;
    std::vector<Track*> getInstrumentTracks() const;
    std::vector<Track*> getMidiTracks() const;
    std::vector<Track*> getDrumTracks() const;
    std::vector<Track*> getMutedTracks() const;
    std::vector<Track*> getArmedTracks() const;
    std::vector<Track*> getSoloedTracks() const;
    std::vector<Track*> getTracksRoutedToBus (const juce::Uuid& busId) const;
    bool hasAnySoloedTracks() const;
    bool shouldTrackBeAudible (const juce::Uuid& trackId) const;
    double getProjectLengthInBeats() const;

    /** The track whose name equals the query ignoring case, else the first whose
        name contains it; null for a blank query or no match.
    */
    Track* findTrackByFuzzyName (const juce::String& query) const;

    //==============================================================================
    // VCA groups
    VCAGroup* addVCAGroup (const juce::String& name);
    bool removeVCAGroup (const juce::Uuid& id);
    /** Puts a whole group (as an undo brings one back) at the index in the list
        (clamped; -1 appends) and links every track it lists that exists. Refused
        (null) when a group with its id is already present. A name another group
        has taken since is numbered (NameRule::settled). Notifies a structure
        change and marks the project dirty. */
    VCAGroup* insertVCAGroup (std::unique_ptr<VCAGroup> group, int index);
    /** The position of the group in the list, or -1. */
    int indexOfVCAGroup (const juce::Uuid& id) const;
    VCAGroup* getVCAGroup (const juce::Uuid& id);
    const VCAGroup* getVCAGroup (const juce::Uuid& id) const;
    VCAGroup* getVCAGroupByName (const juce::String& name);
    int getNumVCAGroups() const { return (int) vcaGroups.size(); }
    const std::vector<std::unique_ptr<VCAGroup>>& getVCAGroups() const { return vcaGroups; }
    std::vector<VCAGroup*> getVCAGroupsForTrack (const juce::Uuid& trackId) const;

    //==============================================================================
    // Folder hierarchy (every walk is bounded by the number of tracks)
    bool addTrackToFolder (const juce::Uuid& trackId, const juce::Uuid& folderId);
    bool canNestInFolder (const juce::Uuid& trackId, const juce::Uuid& folderId) const;
    bool removeTrackFromFolder (const juce::Uuid& trackId);
    std::vector<Track*> getChildTracks (const juce::Uuid& folderId) const;
    std::vector<Track*> getAllDescendantTracks (const juce::Uuid& folderId) const;
    std::vector<Track*> getTopLevelTracks() const;
    std::vector<Track*> getFolderTracks() const;
    int getFolderDepth (const juce::Uuid& trackId) const;
    bool removeFolderPromoteChildren (const juce::Uuid& folderId);
    bool removeFolderAndChildren (const juce::Uuid& folderId);
    bool isTrackVisibleInHierarchy (const juce::Uuid& trackId) const;

    /** The folder and every track below it through the child lists: folder
        first, then depth-first with each folder's children taken last to first.
        Ids that name no track are kept; each id appears once.
    */
    juce::Array<juce::Uuid> collectSubtreeIds (const juce::Uuid& folderId) const;

    // Reordering
    bool isDescendantOf (const juce::Uuid& trackId, const juce::Uuid& ancestorId) const;
    void reorderTrackAfterFolder (const juce::Uuid& trackId, const juce::Uuid& folderId);
    void moveTrackWithDescendants (int from, int to);

    //==============================================================================
    // Project file
    static constexpr int currentFormatVersion = 1;

    /** Writes the project as ".kdaw" XML through a temporary file in the same
        folder that is flushed and renamed over the target, so the previous file
        is either replaced whole or left untouched. On success the file path
        becomes the file written (a link's target) and the project is clean. When
        the file was opened from a newer format, the first save over it keeps the
        original beside it.

        The file (named as UserFileWriter::finalPath gives it, "Mix 1.5" as "Mix 1.5.kdaw")
        is the document's own: it is replaced without a question. A file the user has not
        let be replaced is saved through the grant UserFileWriter gave after asking.
    */
    bool save (const juce::File& file);
    bool save (UserFileWriter::Grant& grant);

    /** A save in three steps, so that only the first holds the message thread: the copy is
        taken there (the song as the file will hold it, each plug-in's state as its record holds
        it), written on any thread, and adopted on the message thread again. save (grant) is
        the three in a row. */
    struct SaveCopy
    {
        juce::ValueTree tree;
        UserFileWriter::Grant grant;
        juce::File target;                 // the grant's file (a link's target)
        juce::File keepOriginalAs;         // the first save over a newer format's file keeps it here
        juce::uint64 changes = 0;          // the project's change count when the copy was taken
        juce::String name;                 // the name the copy holds
        juce::String error;                // after the write: why it failed, empty when it did not
        bool autosaveCopy = false;         // an autosave copy: written beside the file, adopted by nothing
    };

    /** Message thread: the copy to write through the grant; null (getLastSaveError says why)
        when the grant allows no write. */
    std::unique_ptr<SaveCopy> takeSaveCopy (UserFileWriter::Grant grant);

    /** Message thread: the same for the autosave copy written to the file (see saveAutosaveCopy). */
    std::unique_ptr<SaveCopy> takeAutosaveCopy (const juce::File& file);

    /** Any thread: writes the copy (its original kept first, when it must be) through the
        atomic writer; true when the file holds it, else copy.error says why and the file is as
        it was. Touches no project. */
    static bool writeSaveCopy (SaveCopy& copy);

    /** Message thread, after writeSaveCopy: a written copy makes its file the project's file,
        and marks the project saved when nothing changed since the copy was taken. A failed one
        leaves the project as it is (getLastSaveError says why). True when it was written. */
    bool adoptSaveCopy (const SaveCopy& copy);
    bool saveToCurrentPath();

    /** Writes the same text to the given file; path and dirty flag unchanged. */
    bool saveAutosaveCopy (const juce::File& file);

    /** Replaces this project's content with the file's. On any failure the
        project is left exactly as it was. The lookup may be null.
    */
    bool load (const juce::File& file, const PluginLookup* pluginLookup = nullptr);

    /** A project file read and made into a song that is not in place yet. */
    struct ReadFile
    {
        std::unique_ptr<Project> song; // null: the file could not be read as a project
        juce::File file;
        juce::StringArray settledNames;
        int storedVersion = 1;
        bool isRecovery = false;
    };

    /** The part of load that touches no live project: the file read, repaired and made into
        a song. Any thread (an open reads the file off the message thread). */
    static ReadFile readFile (const juce::File& file);

    /** The rest of load: the song read takes this one's place (false, nothing changed, when
        the file could not be read). Message thread. */
    bool adoptReadFile (ReadFile read, const PluginLookup* pluginLookup = nullptr);

    juce::ValueTree toValueTree() const;

    /** What the project saves, taken to tell whether an edit changed any of it: the tree
        toValueTree writes without the modification time, the transport's running state (its
        mode and position) and the tracks' clips, with a copy of every track's clips beside
        it (compared as data, far quicker than as text). Two snapshots are the same when no
        edit changed what the project saves between them. */
    struct ContentSnapshot
    {
        juce::ValueTree tree;
        std::vector<std::vector<Clip>> clips;

        [[nodiscard]] bool isValid() const noexcept { return tree.isValid(); }
        [[nodiscard]] bool sameAs (const ContentSnapshot& other) const { return clips == other.clips && tree.isEquivalentTo (other.tree); }
    };

    ContentSnapshot snapshotContent() const;
    /** The parts of it that the targets name, read the same way (the whole of it for
        EditTargets::wholeProject): what the action executor compares around an action. Reads
        the live state of no plug-in outside the parts named. */
    ContentSnapshot snapshotContent (const EditTargets& targets) const;
    static std::unique_ptr<Project> fromValueTree (const juce::ValueTree& tree);

    /** As above, with ids made unique within the given registry. */
    static std::unique_ptr<Project> fromValueTree (const juce::ValueTree& tree, IdRegistry& registry);
    static void migrateValueTreeToCurrent (juce::ValueTree& tree, int fromVersion);
    static void resolveMissingAudioFiles (Project& project);
    static void markMissingPlugins (Project& project, const PluginLookup& lookup);

    /** The autosave copy and the lock file are named after their project file
        (hidden, in the same folder), so projects sharing a folder never share them.
    */
    static juce::File getAutosaveFileForProjectFile (const juce::File& projectFile);
    static juce::File getLockFileForProjectFile (const juce::File& projectFile);

    /** The project file that an autosave copy belongs to, or an invalid file
        when the given file is not named like an autosave copy.
    */
    static juce::File getProjectFileForAutosaveFile (const juce::File& autosaveFile);
    void createProjectLockFile() const;
    void removeProjectLockFile() const;
    static bool shouldOfferRecovery (const juce::File& projectFile);

    /** What the last load renamed to keep the one name rule, one line each (names of one
        kind that were one name, a plain bus that read as the master bus, a blank name);
        empty when it renamed nothing. The file stays as it was until it is saved. */
    const juce::StringArray& getNamesSettledOnLoad() const noexcept { return namesSettledOnLoad; }

    /** The reason of the last failed save or autosave, empty after a success. */
    juce::String getLastSaveError() const { return lastSaveError; }

    /** A backup name beside a file kept before it is overwritten. */
    static juce::File getNewerFormatBackupFile (const juce::File& projectFile, int storedVersion);

    bool recordQuantizeEnabled = false;
    double recordQuantizeGridBeats = 0.25;

private:
    void initialiseMembers (const juce::String& name);
    void sendStructureMessage();
    void takeContentFrom (Project& other);
    void repairAfterLoad (juce::StringArray& notes);
    /** Gives every track, bus, VCA group and marker read from a file a name the one name
        rule allows, earlier ones first; returns what it renamed. */
    juce::StringArray settleNamesAfterLoad();
    Track* placeTrack (std::unique_ptr<Track> track, int index);
    bool writeProjectText (const juce::File& target, juce::String& error) const;
    bool writeProjectXml (juce::OutputStream& stream, juce::String& problem) const;
    static bool writeTreeXml (const juce::ValueTree& root, juce::OutputStream& stream, juce::String& problem);
    juce::ValueTree toValueTreeWithoutTrackContent (bool withBuses = true) const;
    static std::unique_ptr<Project> fromValueTree (const juce::ValueTree& tree, IdRegistry& registry,
                                                   std::vector<std::unique_ptr<Track>> tracksReadAhead);

    ProjectMetadata metadata;
    std::vector<std::unique_ptr<Track>> tracks;
    std::vector<std::unique_ptr<Track>> retiredTracks;
    std::vector<std::unique_ptr<Bus>> buses;
    std::vector<std::unique_ptr<Bus>> retiredBuses;
    std::unique_ptr<Bus> masterBus;
    std::vector<std::unique_ptr<VCAGroup>> vcaGroups;
    TransportState transportState;
    TempoMap tempoMap;
    std::unique_ptr<MarkerTrack> markerTrack;
    std::unique_ptr<PatternLibrary> patternLibrary;
    juce::Array<juce::var> presetMappings;
    juce::Array<juce::var> sampleMappings;
    bool dirty = false;
    juce::uint64 changeCount = 0;
    // Atomic: a structure change may be sent from another thread.
    std::atomic<juce::uint64> contentChanges { 0 };
    std::atomic<juce::uint64> insertChanges { 0 };
    std::atomic<juce::uint64> timelineChanges { 0 };
    // Each track named by a settings change message, with the settings change count it moved
    // the count to; emptied when the content is replaced (the content count moves then).
    juce::uint64 trackSettingsChanges = 0;
    std::vector<std::pair<juce::Uuid, juce::uint64>> trackSettingsStamps;
    juce::uint64 dirtyMarks = 0, cleanMarks = 0;
    int structureBatchDepth = 0;
    std::atomic<bool> structureChangePending { false };

    // Set when the file read had a newer format than this build: the first
    // save over that same file keeps the original beside it.
    int loadedNewerFormatVersion = 0;
    juce::String loadedNewerFormatPath;
    juce::String lastSaveError;
    juce::StringArray namesSettledOnLoad;

    juce::Array<Listener*> listeners;
    ReleaseQueue* releaseQueue = nullptr;

    void callContentReplaced();
    /** Tells the listeners that the song went from saved to changed or back. */
    void tellOfSavedState();

    /** Tells the listeners that the content is about to be replaced, then hands the
        current tracks, buses and master bus to the epoch reclaimer. */
    void prepareForContentReplacement();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Project)
};
} // namespace kavrodaw::model
