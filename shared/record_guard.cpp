#include "record_guard.h"

#include "../host/console.h"
#include "../host/journal.h"

#include <cstdio>

namespace {

constexpr const char BEING_CHANGED[] = "Record file %s is being changed by another run\n";
constexpr const char IN_USE[] = "Record file %s is in use by another run\n";
constexpr const char NO_LOCKS[] =
    "Warning: record file %s cannot be locked here: a run at the same time may interleave with this one\n";
constexpr const char ROLLED_BACK[] = "Rolled back the unfinished run on %s: %ld record range%s, %ld prompt file%s put "
                                     "back, %ld new prompt file%s removed\n";
constexpr const char FOREIGN[] = "%s stands where the journal of %s goes, and is not its journal: move it away, then "
                                 "run again\n";
constexpr const char CHANGED_SINCE[] = "Could not roll back the unfinished run on %s: %s was changed since; the "
                                       "journal beside it is kept\n";
constexpr const char ROLLBACK_FAILED[] = "Could not roll back the unfinished run on %s (%s): run again\n";
constexpr const char READ_ONLY[] = "Record file %s holds an unfinished run that only a run that may write it can put "
                                   "back: run zelasm or zeldisas as a user who may write it\n";

const char* plural(long n)
{
    return n == 1 ? "" : "s";
}

// Says `text`, on standard output or, with `to_stderr`, on standard error.
void say(bool to_stderr, const char* text)
{
    if (to_stderr)
        console_error(text);
    else
        console_print("%s", text);
}

// Takes the lock; false, with a message, where another run holds one.
bool lock(BinaryFile& file, const char* name, bool exclusive)
{
    char text[HOST_PATH_SIZE + 256];
    switch (binary_lock(file, exclusive)) {
    case FileLock::Taken:
        return true;
    case FileLock::Busy:
        std::snprintf(text, sizeof text, exclusive ? BEING_CHANGED : IN_USE, name);
        console_print("%s", text);
        return false;
    case FileLock::Unsupported:
    case FileLock::Failed:
        std::snprintf(text, sizeof text, NO_LOCKS, name);
        console_error(text);
        return true;
    }
    return true;
}

// Puts back what the journal beside the record file holds, through
// `file`, which may write it and holds the exclusive lock.
bool recover(BinaryFile& file, const char* name, const char* path, bool to_stderr)
{
    Recovery r;
    journal_recover(path, file.fd, r);
    char text[2 * HOST_PATH_SIZE + 256];
    switch (r.outcome) {
    case Recovered::Nothing:
    case Recovered::CutShort:
    case Recovered::Finished:
        return true;
    case Recovered::RolledBack:
        std::snprintf(text, sizeof text, ROLLED_BACK, name, r.ranges, plural(r.ranges), r.restored,
                      plural(r.restored), r.removed, plural(r.removed));
        say(to_stderr, text);
        return true;
    case Recovered::Foreign:
        std::snprintf(text, sizeof text, FOREIGN, r.name, name);
        break;
    case Recovered::Conflict:
        std::snprintf(text, sizeof text, CHANGED_SINCE, name, r.name);
        break;
    case Recovered::Failed:
        std::snprintf(text, sizeof text, ROLLBACK_FAILED, name, r.name);
        break;
    }
    say(to_stderr, text);
    return false;
}

} // namespace

bool guard_record_file(BinaryFile& records, const char* name, const char* path, bool writer, bool may_write,
                       bool to_stderr)
{
    const bool journal = journal_present(path);
    if (writer || (journal && may_write)) {
        // Recovery takes the exclusive lock first, in a run that only
        // reads too; that one then keeps a shared lock.
        if (!lock(records, name, true) || (journal && !recover(records, name, path, to_stderr)))
            return false;
        return writer || lock(records, name, false);
    }
    if (journal) {
        // A descriptor of its own that may write, for the recovery alone:
        // its lock ends as it closes, before the shared one is taken.
        BinaryFile writable;
        if (!binary_open_update(writable, path)) {
            char text[HOST_PATH_SIZE + 256];
            std::snprintf(text, sizeof text, READ_ONLY, name);
            say(to_stderr, text);
            return false;
        }
        if (!lock(writable, name, true) || !recover(writable, name, path, to_stderr))
            return false;
    }
    return lock(records, name, false);
}
