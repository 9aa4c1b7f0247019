#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kavrodaw::onboarding
{
enum class ExperienceLevel : juce::int32
{
    Unknown = 0,
    Beginner = 1,
    Intermediate = 2,
    Advanced = 3,
    Professional = 4
};

enum class PreferredFirstPath : juce::int32
{
    Unknown = 0,
    RemixFromYouTube = 1,
    GamificationMode = 2,
    FreeformTellTheAgent = 3
};

/** What onboarding learns about the user and how far it got, in "user_profile.json"
    in the Kavro folder. No instance, no cache: every read parses the file, every
    write reads it, changes keys and replaces it whole, so keys this store does not
    know survive. Message thread only.

    The file is outside text: it is read only when it is a regular file of at most
    maxFileBytes and parses as a JSON object of a version this store understands.
    Anything else reads as the defaults; a damaged file is kept aside under a
    time-stamped name before the next write replaces it, and a folder or a FIFO in
    its place is never opened and never replaced.
*/
class UserProfileStore final
{
public:
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;
    static constexpr int currentSchemaVersion = 1;
    /** The resume point lies in -1 (no step entered) .. lastStepIndex (the eighth step); a
        stored value outside that range reads as -1. */
    static constexpr int lastStepIndex = 7;

    /** The one handle a batch change works on; made only by updateProfile. */
    class Updater final
    {
    public:
        void setMusicGenres (const juce::StringArray& genres);
        void setExperienceLevel (ExperienceLevel level);
        void setOnboardingCompleted (bool completed);
        void setOnboardingStepIndex (int index);
        void setPreferredFirstPath (PreferredFirstPath path);
        void setStarterProjectLoaded (bool loaded);

    private:
        friend class UserProfileStore;
        explicit Updater (juce::DynamicObject::Ptr rootToChange) : root (std::move (rootToChange)) {}
        void set (const juce::Identifier& key, const juce::var& value);

        juce::DynamicObject::Ptr root;
    };

    static juce::File getProfileFile();

    /** The profile as it stands; never null (defaults when missing or unreadable). */
    static juce::DynamicObject::Ptr loadRoot();
    static juce::DynamicObject::Ptr migrate (juce::DynamicObject::Ptr root, int fromVersion);
    /** Replaces the file with the object (failures are logged; the old file stays). */
    static void saveRoot (juce::DynamicObject::Ptr root);

    static juce::StringArray getMusicGenres();
    static void setMusicGenres (const juce::StringArray& genres);
    static ExperienceLevel getExperienceLevel();
    static void setExperienceLevel (ExperienceLevel level);
    static bool isOnboardingCompleted();
    static void setOnboardingCompleted (bool completed);
    /** -1 when no step was entered; a stored value outside the step range is clamped into it. */
    static int getOnboardingStepIndex();
    static void setOnboardingStepIndex (int index);
    static PreferredFirstPath getPreferredFirstPath();
    static void setPreferredFirstPath (PreferredFirstPath path);
    static bool isStarterProjectLoaded();
    static void setStarterProjectLoaded (bool loaded);

    static juce::String experienceLevelToString (ExperienceLevel level);
    static ExperienceLevel experienceLevelFromString (const juce::String& text);
    static juce::String preferredFirstPathToString (PreferredFirstPath path);
    static PreferredFirstPath preferredFirstPathFromString (const juce::String& text);

    /** Several changes with one read and one write; an empty function touches nothing. */
    static void updateProfile (const std::function<void (Updater&)>& change);

    static void resetForTesting();

private:
    UserProfileStore() = delete;
};
} // namespace kavrodaw::onboarding
