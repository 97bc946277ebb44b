// The rollback journal on the Windows host, on real files: a run's changes
// made as the commit makes them, in whole or in part, then put back by a
// recovery, a read-only prompt file with its attribute; what stands at the
// journal's name and is not to be rolled back; the lock two runs contend
// for; and a journal that goes only once no descriptor of it is open.
#include "../host/binary_file.h"
#include "../host/console.h"
#include "../host/file_batch.h"
#include "../host/journal.h"
#include "../host/output_file.h"
#include "../host/system.h"
#include "../shared/record_guard.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// How a failed expectation shows a recovery's outcome.
void PrintTo(Recovered outcome, std::ostream* out)
{
    const char* names[] = {"Nothing", "RolledBack", "CutShort", "Finished", "Foreign", "Conflict", "Failed"};
    *out << names[static_cast<int>(outcome)];
}

namespace {

namespace fs = std::filesystem;

// The record file: a header record and 12 records, to be 14. The ranges
// are text fields as the commit writes them: records 2-3, record 9, and
// records 11-14, past the old end.
constexpr long OLD_SIZE = 13 * 80;
constexpr long NEW_SIZE = 15 * 80;
const std::pair<long, long> RANGES[] = {{161, 159}, {721, 79}, {881, 319}};

std::string old_records()
{
    std::string records;
    for (int n = 1; n <= 12; ++n)
        records += record('0', "old text of record " + std::to_string(n));
    return record_file(records);
}

std::string new_records()
{
    std::string bytes = old_records();
    bytes.resize(NEW_SIZE, '\0');
    for (const auto& range : RANGES)
        for (long at = range.first; at < range.first + range.second; ++at)
            bytes[static_cast<std::size_t>(at)] = static_cast<char>('a' + at % 26);
    return bytes;
}

// prm1 is replaced and read-only, prm3 replaced, prm2 created.
const std::string OLD_PRM1 = "old prompt one, read-only " + std::string(700, 'o');
const std::string NEW_PRM1 = "new prompt one " + std::string(90, 'n');
const std::string OLD_PRM3 = "old prompt three " + std::string(100, 'o');
const std::string NEW_PRM3 = "new prompt three " + std::string(200, 'n');
const std::string NEW_PRM2 = "new prompt two " + std::string(85, 'n');

bool read_only(const std::string& path)
{
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void set_read_only(const std::string& path)
{
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

std::string resolved(const std::string& path)
{
    char out[HOST_PATH_SIZE];
    return sys_resolve(path.c_str(), out, sizeof out) ? out : "<none>";
}

// Writes a prompt file as a new file put in its place.
void put_prompt(const std::string& path, const std::string& text)
{
    OutputFile file;
    ASSERT_TRUE(output_create(file, path.c_str()));
    ASSERT_TRUE(output_write(file, text.data(), text.size()));
    ASSERT_EQ(output_commit(file), Placed::Yes);
}

void note_placed(void* context, int, Placed outcome)
{
    if (outcome != Placed::Yes)
        *static_cast<bool*>(context) = false;
}

// Writes prompt files of one directory together, as the commit does.
void put_prompts(const std::vector<std::pair<std::string, std::string>>& files)
{
    auto batch = std::make_unique<FileBatch>();
    int tag = 0;
    for (const auto& [path, text] : files) {
        OutputFile file;
        ASSERT_TRUE(output_create(file, path.c_str())) << path;
        ASSERT_TRUE(output_write(file, text.data(), text.size())) << path;
        ASSERT_TRUE(batch_add(*batch, file, ++tag)) << path;
    }
    bool placed = true;
    batch_commit(*batch, note_placed, &placed);
    EXPECT_TRUE(placed);
}

// A record file REC and its prompt files in P as they are before a run,
// and the journal of the run that makes them as they are after.
struct Fixture {
    TempDir made;
    std::string dir = made.path;
    std::string rec = dir + "/REC";
    std::string prompts = dir + "/P";
    BinaryFile record;
    std::unique_ptr<Journal> journal = std::make_unique<Journal>();

    Fixture()
    {
        write_file(rec, old_records());
        make_dir(prompts);
        write_file(prompt(1), OLD_PRM1);
        write_file(prompt(3), OLD_PRM3);
        set_read_only(prompt(1));
        if (!binary_open_update(record, rec.c_str()))
            throw std::runtime_error("cannot open " + rec);
    }

    // Windows removes no read-only file: the attribute goes before the directory.
    ~Fixture()
    {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }

    std::string operator/(const std::string& name) const { return dir + "/" + name; }
    std::string prompt(int n) const { return prompts + "/prm" + std::to_string(n); }
    std::string link(int n) const { return prompt(n) + ".$L~"; }
    std::string journal_file() const { return dir + "/REC.$J~"; }

    // Begins the journal and adds every change; false where a call failed.
    bool write_journal()
    {
        const std::string old_bytes = old_records(), new_bytes = new_records();
        if (journal_begin(*journal, rec.c_str(), record.fd, OLD_SIZE, NEW_SIZE) != JournalOpen::Made)
            return false;
        for (const auto& range : RANGES) {
            const long old_length = std::max(0L, std::min(range.second, OLD_SIZE - range.first));
            if (!journal_add_range(*journal, range.first,
                                   reinterpret_cast<const unsigned char*>(old_bytes.data()) + range.first,
                                   static_cast<std::size_t>(old_length),
                                   reinterpret_cast<const unsigned char*>(new_bytes.data()) + range.first,
                                   static_cast<std::size_t>(range.second)))
                return false;
        }
        return journal_add_replaced(*journal, prompt(1).c_str(), NEW_PRM1.data(), NEW_PRM1.size()) &&
               journal_add_created(*journal, prompt(2).c_str(), NEW_PRM2.data(), NEW_PRM2.size()) &&
               journal_add_replaced(*journal, prompt(3).c_str(), NEW_PRM3.data(), NEW_PRM3.size());
    }

    bool seal() { return write_journal() && journal_seal(*journal); }

    // Writes the new bytes of the record file from `from` to `to`, and flushes them.
    void write_records(long from, long to)
    {
        const std::string bytes = new_records();
        ASSERT_TRUE(sys_write_at(record.fd, from, bytes.data() + from, static_cast<std::size_t>(to - from)));
        ASSERT_TRUE(sys_sync_file(record.fd));
    }

    void make_every_change()
    {
        put_prompts({{prompt(1), NEW_PRM1}, {prompt(2), NEW_PRM2}, {prompt(3), NEW_PRM3}});
        for (const auto& range : RANGES)
            write_records(range.first, range.first + range.second);
    }

    Recovery recover()
    {
        Recovery out;
        journal_recover(rec.c_str(), record.fd, out);
        return out;
    }

    // Every file as it was before the run, prm1 still read-only, and nothing else there.
    void expect_as_before()
    {
        EXPECT_EQ(read_file(rec), old_records());
        EXPECT_EQ(read_file(prompt(1)), OLD_PRM1);
        EXPECT_EQ(read_file(prompt(3)), OLD_PRM3);
        EXPECT_TRUE(read_only(prompt(1)));
        EXPECT_FALSE(read_only(prompt(3)));
        EXPECT_EQ(list_dir(prompts), "prm1 prm3");
        EXPECT_EQ(list_dir(dir), "P REC");
    }

    // Every file as the run made it, prm1 still read-only; the journal and links gone.
    void expect_as_after()
    {
        EXPECT_EQ(read_file(rec), new_records());
        EXPECT_EQ(read_file(prompt(1)), NEW_PRM1);
        EXPECT_EQ(read_file(prompt(2)), NEW_PRM2);
        EXPECT_EQ(read_file(prompt(3)), NEW_PRM3);
        EXPECT_TRUE(read_only(prompt(1)));
        EXPECT_FALSE(read_only(prompt(3)));
        EXPECT_EQ(list_dir(prompts), "prm1 prm2 prm3");
        EXPECT_EQ(list_dir(dir), "P REC");
    }

    // Every file under the directory with its bytes and whether it is read-only.
    std::string snapshot() const
    {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string path = entry.path().generic_string();
            all += path.substr(dir.size()) + (entry.is_directory() ? "/" : "=" + read_file(path)) +
                   (read_only(path) ? " (read-only);" : ";");
        }
        return all;
    }
};

// How far a run got before it stopped, and what the recovery reports.
struct Partly {
    const char* name;
    std::vector<std::pair<long, long>> written; // new record bytes, from-to
    long size;                                   // the record file's size then
    bool prm1, prm2, prm3;                       // the prompt files written
    bool prm1_put_back;                          // by a recovery cut short, from its link
    long ranges, restored, removed;
};

const Partly PARTLY[] = {
    {"nothing yet", {}, OLD_SIZE, false, false, false, false, 0, 0, 0},
    {"the read-only prompt file", {}, OLD_SIZE, true, false, false, false, 0, 1, 0},
    {"the created prompt file", {}, OLD_SIZE, false, true, false, false, 0, 0, 1},
    {"the prompt files", {}, OLD_SIZE, true, true, true, false, 0, 2, 1},
    {"everything", {{161, 320}, {721, 800}, {881, NEW_SIZE}}, NEW_SIZE, true, true, true, false, 3, 2, 1},
    {"some records", {{161, 320}}, OLD_SIZE, true, true, true, false, 1, 2, 1},
    {"records past the old end", {{881, 1100}}, 1100, true, true, false, false, 1, 1, 1},
    // Extended, but no byte past the old end survived.
    {"zeros past the old end", {}, NEW_SIZE, true, true, true, false, 0, 2, 1},
    // A recovery cut after it had put back the records and prm1.
    {"a recovery cut short", {{721, 800}}, OLD_SIZE, true, true, true, true, 1, 1, 1},
};

TEST(WindowsJournalRecovery, PutsBackEveryFileHoweverFarTheRunGot)
{
    for (const Partly& c : PARTLY) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.seal());
        EXPECT_TRUE(file_exists(f.link(1)));
        EXPECT_TRUE(file_exists(f.link(3)));
        f.journal.reset();
        if (c.prm1)
            put_prompt(f.prompt(1), NEW_PRM1);
        if (c.prm1_put_back) {
            ASSERT_TRUE(sys_replace(f.link(1).c_str(), f.prompt(1).c_str()));
        }
        if (c.prm2)
            put_prompt(f.prompt(2), NEW_PRM2);
        if (c.prm3)
            put_prompt(f.prompt(3), NEW_PRM3);
        ASSERT_TRUE(sys_truncate(f.record.fd, c.size));
        for (const auto& w : c.written)
            f.write_records(w.first, w.second);
        // The new file took the attribute of the one it replaced.
        EXPECT_TRUE(read_only(f.prompt(1)));

        Recovery out = f.recover();
        EXPECT_EQ(out.outcome, Recovered::RolledBack) << out.name;
        EXPECT_EQ(out.ranges, c.ranges);
        EXPECT_EQ(out.restored, c.restored);
        EXPECT_EQ(out.removed, c.removed);
        f.expect_as_before();
        // Once done, there is nothing left to do.
        EXPECT_EQ(f.recover().outcome, Recovered::Nothing);
        f.expect_as_before();
    }
}

// Without its link (a file system with no hard links keeps none) the old
// file is written anew from the journal's copy, read-only again.
TEST(WindowsJournalRecovery, PutsBackFromTheJournalsCopyWhereNoLinkIsLeft)
{
    Fixture f;
    ASSERT_TRUE(f.seal());
    f.journal.reset();
    ASSERT_TRUE(sys_unlink(f.link(3).c_str()));
    // The link is prm1 itself, read-only with it.
    fs::permissions(f.link(1), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(sys_unlink(f.link(1).c_str()));
    set_read_only(f.prompt(1));
    f.make_every_change();
    const Recovery out = f.recover();
    EXPECT_EQ(out.outcome, Recovered::RolledBack) << out.name;
    EXPECT_EQ(out.restored, 2);
    f.expect_as_before();
}

// What stands at the journal's name and is no journal of this record file
// is left as it is, every file with it; a journal cut short while it was
// written, or marked done, is removed and nothing is put back.
TEST(WindowsJournalRecovery, WhatIsNotToBeRolledBack)
{
    {
        SCOPED_TRACE("a file of no journal");
        Fixture f;
        write_file(f.journal_file(), "notes of mine\n");
        const std::string before = f.snapshot();
        EXPECT_TRUE(journal_present(f.rec.c_str()));
        const Recovery out = f.recover();
        EXPECT_EQ(out.outcome, Recovered::Foreign);
        // The journal's path as the host names it.
        EXPECT_EQ(std::string(out.name), resolved(f.dir) + "\\REC.$J~");
        EXPECT_EQ(f.snapshot(), before);
        Journal second;
        EXPECT_EQ(journal_begin(second, f.rec.c_str(), f.record.fd, OLD_SIZE, NEW_SIZE), JournalOpen::Taken);
        EXPECT_EQ(f.snapshot(), before);
    }
    {
        SCOPED_TRACE("a directory");
        Fixture f;
        make_dir(f.journal_file());
        const std::string before = f.snapshot();
        EXPECT_EQ(f.recover().outcome, Recovered::Foreign);
        EXPECT_EQ(f.snapshot(), before);
    }
    {
        SCOPED_TRACE("a journal cut short");
        Fixture f;
        ASSERT_TRUE(f.seal());
        const std::string sealed = read_file(f.journal_file());
        journal_clean(*f.journal);
        f.expect_as_before();
        // The run's changes made, as they never are before the journal is
        // sealed: a journal whose last bytes did not reach the disk puts
        // nothing back.
        f.make_every_change();
        write_file(f.journal_file(), sealed.substr(0, sealed.size() - 100));
        const Recovery out = f.recover();
        EXPECT_EQ(out.outcome, Recovered::CutShort) << out.name;
        EXPECT_FALSE(file_exists(f.journal_file()));
        EXPECT_EQ(read_file(f.rec), new_records());
        EXPECT_EQ(list_dir(f.prompts), "prm1 prm2 prm3");
    }
    {
        SCOPED_TRACE("a journal marked done");
        Fixture f;
        ASSERT_TRUE(f.seal());
        f.make_every_change();
        ASSERT_TRUE(journal_mark_done(*f.journal));
        f.journal.reset();
        const Recovery out = f.recover();
        EXPECT_EQ(out.outcome, Recovered::Finished) << out.name;
        EXPECT_EQ(out.ranges + out.restored + out.removed, 0);
        f.expect_as_after();
    }
}

// How a run guards the record file: zelasm, zeldisas, zelasm -n.
enum class Guarding { Changes, Reads, DryRun };

// Opens the record file as `run` opens it into `file` and guards it;
// "going" or "stopped", then what it said on standard output.
std::string guard(BinaryFile& file, const std::string& rec, Guarding run)
{
    const bool update = run != Guarding::Reads;
    if (!(update ? binary_open_update(file, rec.c_str()) : binary_open_read(file, rec.c_str())))
        return "not opened";
    testing::internal::CaptureStdout();
    const bool going =
        guard_record_file(file, "REC", rec.c_str(), run == Guarding::Changes, update, run == Guarding::Reads);
    console_flush();
    return (going ? "going: " : "stopped: ") + testing::internal::GetCapturedStdout();
}

// The lock as the programs take it, between descriptors of the record
// file: one run that changes it at a time, and none while another reads
// it; runs that read it share it, after a recovery too, which takes the
// exclusive lock first.
TEST(WindowsJournalLock, OneRunChangesTheRecordFileAtATime)
{
    Fixture f;
    const std::string going = "going: ", being_changed = "stopped: Record file REC is being changed by another run\n",
                      in_use = "stopped: Record file REC is in use by another run\n";
    {
        BinaryFile first, second, third, fourth;
        ASSERT_EQ(guard(first, f.rec, Guarding::Changes), going);
        EXPECT_EQ(guard(second, f.rec, Guarding::Changes), being_changed);
        EXPECT_EQ(guard(third, f.rec, Guarding::Reads), in_use);
        EXPECT_EQ(guard(fourth, f.rec, Guarding::DryRun), in_use);
    }
    {
        BinaryFile first, second, third, fourth;
        ASSERT_EQ(guard(first, f.rec, Guarding::Reads), going);
        EXPECT_EQ(guard(second, f.rec, Guarding::DryRun), going);
        EXPECT_EQ(guard(third, f.rec, Guarding::Changes), being_changed);
        binary_close(first);
        binary_close(second);
        EXPECT_EQ(guard(fourth, f.rec, Guarding::Changes), going);
    }
    for (const Guarding run : {Guarding::Reads, Guarding::DryRun}) {
        SCOPED_TRACE(run == Guarding::Reads ? "a run that reads" : "a dry run");
        write_file(f.journal_file(), std::string(512, '\0'));
        BinaryFile first, second, third, fourth;
        ASSERT_EQ(guard(first, f.rec, run), going);
        EXPECT_FALSE(file_exists(f.journal_file()));
        EXPECT_EQ(guard(second, f.rec, Guarding::Reads), going);
        EXPECT_EQ(guard(third, f.rec, Guarding::DryRun), going);
        EXPECT_EQ(guard(fourth, f.rec, Guarding::Changes), being_changed);
    }
    f.expect_as_before();
}

// Windows removes no file that a descriptor opened through the C runtime
// holds: the journal's own is closed before it goes. One held elsewhere
// stays, marked done where it was, and the next recovery removes it.
TEST(WindowsJournalRemoval, GoesOnceNoDescriptorHoldsIt)
{
    {
        SCOPED_TRACE("cleaned after the commit");
        Fixture f;
        ASSERT_TRUE(f.seal());
        f.make_every_change();
        ASSERT_TRUE(journal_mark_done(*f.journal));
        journal_clean(*f.journal);
        f.expect_as_after();
        EXPECT_EQ(f.recover().outcome, Recovered::Nothing);
    }
    {
        SCOPED_TRACE("cleaned before any change");
        Fixture f;
        ASSERT_TRUE(f.seal());
        journal_clean(*f.journal);
        f.expect_as_before();
    }
    {
        SCOPED_TRACE("rolled back at once");
        Fixture f;
        ASSERT_TRUE(f.seal());
        put_prompts({{f.prompt(1), NEW_PRM1}, {f.prompt(2), NEW_PRM2}});
        f.write_records(161, 320);
        Recovery out;
        EXPECT_TRUE(journal_roll_back(*f.journal, out)) << out.name;
        EXPECT_EQ(out.outcome, Recovered::RolledBack);
        f.expect_as_before();
    }
    const struct {
        const char* name;
        bool marked;
        bool changed;
        bool cut;
        Recovered held, freed;
    } cases[] = {
        {"rolled back", false, true, false, Recovered::RolledBack, Recovered::Finished},
        {"finished", true, true, false, Recovered::Finished, Recovered::Finished},
        {"cut short", false, false, true, Recovered::Failed, Recovered::CutShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("held open, ") + c.name);
        Fixture f;
        ASSERT_TRUE(f.seal());
        if (c.marked) {
            ASSERT_TRUE(journal_mark_done(*f.journal));
        }
        if (c.cut) {
            const std::string sealed = read_file(f.journal_file());
            journal_clean(*f.journal);
            write_file(f.journal_file(), sealed.substr(0, 600));
        }
        f.journal.reset();
        if (c.changed)
            f.make_every_change();
        BinaryFile held;
        ASSERT_TRUE(binary_open_read(held, f.journal_file().c_str()));
        Recovery out = f.recover();
        EXPECT_EQ(out.outcome, c.held) << out.name;
        EXPECT_TRUE(file_exists(f.journal_file()));
        binary_close(held);
        out = f.recover();
        EXPECT_EQ(out.outcome, c.freed) << out.name;
        EXPECT_EQ(out.ranges + out.restored + out.removed, 0);
        EXPECT_FALSE(file_exists(f.journal_file()));
        if (c.marked) {
            f.expect_as_after();
        } else if (!c.cut) {
            f.expect_as_before();
        }
    }
}

} // namespace
