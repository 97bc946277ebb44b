// The rollback journal: a journal written for changes to a record file and
// its prompt files, the changes made in part or whole, then a recovery,
// and the files compared byte for byte with what they were; journals cut
// short, marked done, of another record file, or whose files someone else
// changed since; and the fault host cutting the power at every call of a
// recovery and of the journal's writing.
#include "../host/binary_file.h"
#include "../host/journal.h"
#include "../host/output_file.h"
#include "run_program.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The record file: a header record and 20 records, to be 25. The ranges
// change records 2-3 (within the first sector), 6-8 (across a sector
// boundary) and 20-25 (the last old record, then past the old end, which
// is not at a sector boundary, up to past the next one).
constexpr long OLD_SIZE = 21 * 80;
constexpr long NEW_SIZE = 26 * 80;
const std::pair<long, long> RANGES[] = {{160, 160}, {480, 240}, {1600, 480}};

std::string old_records()
{
    std::string records;
    for (int n = 1; n <= 20; ++n)
        records += record('0', "old text of record " + std::to_string(n));
    return record_file(records);
}

std::string new_records()
{
    std::string bytes = old_records();
    bytes.resize(NEW_SIZE, ' ');
    for (const auto& range : RANGES)
        for (long at = range.first; at < range.first + range.second; at += 80)
            bytes.replace(static_cast<std::size_t>(at), 80, record('0', "new text at " + std::to_string(at)));
    return bytes;
}

// prm1 and prm2 are replaced (prm2's old text spans two sectors), prm3 is created.
const std::string OLD_PRM1 = "old prompt one " + std::string(100, 'o');
const std::string NEW_PRM1 = "new prompt one " + std::string(150, 'n');
const std::string OLD_PRM2 = "old prompt two " + std::string(600, 'o');
const std::string NEW_PRM2 = "new prompt two";
const std::string NEW_PRM3 = "new prompt three " + std::string(90, 'n');

std::string real(const std::string& path)
{
    char out[PATH_MAX];
    return realpath(path.c_str(), out) ? out : "<none>";
}

unsigned long inode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_ino) : 0;
}

unsigned mode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Writes a prompt file as the assembler does: a new file renamed over the old.
void put_prompt(const std::string& path, const std::string& text)
{
    OutputFile file;
    ASSERT_TRUE(output_create(file, path.c_str()));
    ASSERT_TRUE(output_write(file, text.data(), text.size()));
    ASSERT_EQ(output_commit(file), Placed::Yes);
}

// Every file under `dir` with its bytes, for "nothing changed".
std::string snapshot(const std::string& dir)
{
    std::string all;
    for (const std::string& sub : {std::string(), std::string("/P")}) {
        const std::string names = list_dir(dir + sub);
        all += "[" + sub + ": " + names + "]";
        for (std::size_t at = 0; at < names.size();) {
            std::size_t end = names.find(' ', at);
            if (end == std::string::npos)
                end = names.size();
            const std::string name = names.substr(at, end - at);
            if (name != "P")
                all += name + "=" + read_file(dir + sub + "/" + name) + ";";
            at = end + 1;
        }
    }
    return all;
}

// A record file REC and its prompt files in P, as they are before a run,
// and the journal of the run that makes them as they are after.
struct Fixture {
    std::unique_ptr<TempDir> made;
    std::string dir;
    std::string rec = dir + "/REC";
    std::string prompts = dir + "/P";
    BinaryFile record;
    std::unique_ptr<Journal> journal = std::make_unique<Journal>();
    unsigned long prm1_inode = 0;

    // In a new directory.
    Fixture() : made(std::make_unique<TempDir>()), dir(made->path)
    {
        write_file(rec, old_records());
        make_dir(prompts);
        write_file(prompts + "/prm1", OLD_PRM1);
        write_file(prompts + "/prm2", OLD_PRM2);
        chmod((prompts + "/prm1").c_str(), 0640);
        prm1_inode = inode_of(prompts + "/prm1");
        open_record();
    }

    // In `existing`, laid out by another.
    explicit Fixture(const std::string& existing) : dir(existing) { open_record(); }

    void open_record()
    {
        if (!binary_open_update(record, rec.c_str()))
            throw std::runtime_error("cannot open " + rec);
    }

    std::string operator/(const std::string& name) const { return dir + "/" + name; }

    std::string prompt(int n) const { return prompts + "/prm" + std::to_string(n); }

    // Begins the journal and adds every change; false where a call failed.
    bool write_journal(const std::string& record_path)
    {
        const std::string old_bytes = old_records(), new_bytes = new_records();
        if (journal_begin(*journal, record_path.c_str(), record.fd, OLD_SIZE, NEW_SIZE) != JournalOpen::Made)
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
               journal_add_replaced(*journal, prompt(2).c_str(), NEW_PRM2.data(), NEW_PRM2.size()) &&
               journal_add_created(*journal, prompt(3).c_str(), NEW_PRM3.data(), NEW_PRM3.size());
    }

    bool seal() { return write_journal(rec) && journal_seal(*journal); }

    // Writes the new bytes of the record file from `from` to `to`.
    void write_records(long from, long to)
    {
        const std::string bytes = new_records();
        ASSERT_TRUE(binary_write_at(record, from, bytes.data() + from, static_cast<std::size_t>(to - from)));
    }

    void set_size(long size) { ASSERT_EQ(ftruncate(record.fd, size), 0); }

    void make_every_change()
    {
        put_prompt(prompt(1), NEW_PRM1);
        put_prompt(prompt(2), NEW_PRM2);
        put_prompt(prompt(3), NEW_PRM3);
        write_records(0, NEW_SIZE);
    }

    Recovery recover()
    {
        Recovery out;
        journal_recover(rec.c_str(), record.fd, out);
        return out;
    }

    std::string journal_file() const { return dir + "/REC.$J~"; }

    // Every file as it was before the run, and nothing else there.
    void expect_as_before(bool same_inode = true)
    {
        EXPECT_EQ(read_file(rec), old_records());
        EXPECT_EQ(read_file(prompt(1)), OLD_PRM1);
        EXPECT_EQ(read_file(prompt(2)), OLD_PRM2);
        EXPECT_EQ(mode_of(prompt(1)), 0640u);
        if (same_inode) {
            EXPECT_EQ(inode_of(prompt(1)), prm1_inode);
        }
        EXPECT_EQ(list_dir(prompts), "prm1 prm2");
        EXPECT_EQ(list_dir(dir), "P REC");
    }

    // Every file as the run made it, the journal and links gone.
    void expect_as_after()
    {
        EXPECT_EQ(read_file(rec), new_records());
        EXPECT_EQ(read_file(prompt(1)), NEW_PRM1);
        EXPECT_EQ(read_file(prompt(2)), NEW_PRM2);
        EXPECT_EQ(read_file(prompt(3)), NEW_PRM3);
        EXPECT_EQ(list_dir(prompts), "prm1 prm2 prm3");
        EXPECT_EQ(list_dir(dir), "P REC");
    }
};

TEST(JournalPath, IsADosNameBesideTheFileTheRecordPathNames)
{
    TempDir dir;
    const struct {
        const char* name;
        const char* journal; // "" where none can be formed
    } cases[] = {
        {"ZELTEXT", "ZELTEXT.$J~"},
        {"zeltext.dat", "zeltext.$J~"},
        {"LONGERNAME.DAT", "LONGERNA.$J~"},
        {"a.b.c", "a.$J~"},
        {".hidden", ""},
        {"ZELTEXT.$J~", ""}, // the journal's name is the file's own
        {"zeltext.$j~", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, "x");
        char out[HOST_PATH_SIZE];
        const bool formed = journal_path((dir / c.name).c_str(), out);
        EXPECT_EQ(formed, *c.journal != '\0');
        if (formed) {
            EXPECT_EQ(std::string(out), real(dir.path) + "/" + c.journal);
        }
    }
    char out[HOST_PATH_SIZE];
    EXPECT_FALSE(journal_path((dir / "missing").c_str(), out));
}

TEST(JournalPath, FollowsALinkToTheRecordFile)
{
    Fixture f;
    make_dir(f / "elsewhere");
    ASSERT_EQ(symlink("../REC", (f / "elsewhere/LINK").c_str()), 0);
    const std::string link = f / "elsewhere/LINK";
    char out[HOST_PATH_SIZE];
    ASSERT_TRUE(journal_path(link.c_str(), out));
    EXPECT_EQ(std::string(out), real(f.dir) + "/REC.$J~");
    // Written and recovered through the link: beside the file itself.
    ASSERT_TRUE(f.write_journal(link) && journal_seal(*f.journal));
    EXPECT_TRUE(file_exists(f.journal_file()));
    EXPECT_EQ(list_dir(f / "elsewhere"), "LINK");
    EXPECT_TRUE(journal_present(link.c_str()));
    f.make_every_change();
    Recovery recovered;
    journal_recover(link.c_str(), f.record.fd, recovered);
    EXPECT_EQ(recovered.outcome, Recovered::RolledBack);
    EXPECT_FALSE(journal_present(link.c_str()));
    std::remove(link.c_str());
    std::remove((f / "elsewhere").c_str());
    f.expect_as_before();
}

// How far a run got before it was stopped, and what the recovery reports.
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
    {"one prompt file", {}, OLD_SIZE, false, true, false, false, 0, 1, 0},
    {"the prompt files", {}, OLD_SIZE, true, true, true, false, 0, 2, 1},
    {"everything", {{0, NEW_SIZE}}, NEW_SIZE, true, true, true, false, 3, 2, 1},
    {"some records", {{160, 320}}, OLD_SIZE, true, true, true, false, 1, 2, 1},
    // Sectors torn: of the second range only its second piece, of the
    // third all but the last sector past the old end.
    {"torn sectors", {{160, 320}, {512, 720}, {1600, 2048}}, 2048, true, true, true, false, 3, 2, 1},
    // Extended, but no byte past the old end survived.
    {"zeros past the old end", {}, NEW_SIZE, true, false, false, false, 0, 1, 0},
    // The last old record written, the new size lost.
    {"the old end's piece", {{1600, OLD_SIZE}}, OLD_SIZE, false, false, false, false, 1, 0, 0},
    // A recovery cut after it had put back the records and prm1.
    {"a recovery cut short", {{480, 720}}, OLD_SIZE, true, true, true, true, 1, 1, 1},
};

TEST(JournalRecovery, PutsBackEveryFileHoweverFarTheRunGot)
{
    for (const Partly& c : PARTLY) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.seal());
        EXPECT_TRUE(file_exists(f.prompts + "/prm1.$L~"));
        EXPECT_TRUE(file_exists(f.prompts + "/prm2.$L~"));
        if (c.prm1)
            put_prompt(f.prompt(1), NEW_PRM1);
        if (c.prm1_put_back) {
            ASSERT_EQ(std::rename((f.prompts + "/prm1.$L~").c_str(), f.prompt(1).c_str()), 0);
        }
        if (c.prm2)
            put_prompt(f.prompt(2), NEW_PRM2);
        if (c.prm3)
            put_prompt(f.prompt(3), NEW_PRM3);
        for (const auto& w : c.written)
            f.write_records(w.first, w.second);
        f.set_size(c.size);

        Recovery out = f.recover();
        EXPECT_EQ(out.outcome, Recovered::RolledBack);
        EXPECT_EQ(out.ranges, c.ranges);
        EXPECT_EQ(out.restored, c.restored);
        EXPECT_EQ(out.removed, c.removed);
        f.expect_as_before();
        // Once done, there is nothing left to do.
        out = f.recover();
        EXPECT_EQ(out.outcome, Recovered::Nothing);
        f.expect_as_before();
    }
}

TEST(JournalRecovery, PutsBackFromTheJournalsCopyWhereNoLinkIsLeft)
{
    Fixture f;
    ASSERT_TRUE(f.seal());
    std::remove((f.prompts + "/prm1.$L~").c_str());
    f.make_every_change();
    const Recovery out = f.recover();
    EXPECT_EQ(out.outcome, Recovered::RolledBack);
    EXPECT_EQ(out.restored, 2);
    // The same bytes and permissions, in a new file.
    f.expect_as_before(false);
}

TEST(JournalRecovery, LeavesAFileAtALinksNameThatIsNotTheOldFile)
{
    for (const char* how : {"rolled back", "nothing to roll back", "finished"}) {
        SCOPED_TRACE(how);
        Fixture f;
        write_file(f.prompts + "/prm2.$L~", "someone's");
        ASSERT_TRUE(f.seal());
        if (std::strcmp(how, "nothing to roll back") != 0)
            f.make_every_change();
        if (std::strcmp(how, "finished") == 0) {
            ASSERT_TRUE(journal_mark_done(*f.journal));
        }
        f.journal.reset();
        const Recovery out = f.recover();
        EXPECT_EQ(out.outcome, std::strcmp(how, "finished") == 0 ? Recovered::Finished : Recovered::RolledBack);
        EXPECT_EQ(read_file(f.prompts + "/prm2.$L~"), "someone's");
        EXPECT_EQ(read_file(f.prompt(2)), std::strcmp(how, "finished") == 0 ? NEW_PRM2 : OLD_PRM2);
        EXPECT_FALSE(file_exists(f.prompts + "/prm1.$L~"));
    }
}

TEST(JournalRecovery, RemovesTheRunsTemporaryFilesAndNoOthers)
{
    Fixture f;
    ASSERT_TRUE(f.seal());
    f.make_every_change();
    for (const char* name : {".prm1.Ab3dEf9h", ".prm3.ZZZZ0000", ".prm9.Ab3dEf9h", ".prm1.short", "prm1.Ab3dEf9h"})
        write_file(f.prompts + "/" + name, "left");
    EXPECT_EQ(f.recover().outcome, Recovered::RolledBack);
    EXPECT_EQ(list_dir(f.prompts), ".prm1.short .prm9.Ab3dEf9h prm1 prm1.Ab3dEf9h prm2");
}

TEST(JournalRecovery, RemovesAJournalCutShortAndChangesNothing)
{
    Fixture f;
    ASSERT_TRUE(f.seal());
    const std::string sealed = read_file(f.journal_file());
    journal_clean(*f.journal);
    ASSERT_EQ(list_dir(f.dir), "P REC");
    ASSERT_EQ(list_dir(f.prompts), "prm1 prm2");
    // The run's changes made (as they never are before the journal is
    // sealed): a journal cut short must not put anything back.
    f.make_every_change();
    const std::string after = snapshot(f.dir);

    auto flipped = [&](std::size_t at) {
        std::string bytes = sealed;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        Recovered outcome;
    } cases[] = {
        {"empty", "", Recovered::CutShort},
        {"zeros only", std::string(512, '\0'), Recovered::CutShort},
        {"a part of the header's place", std::string(100, '\0'), Recovered::CutShort},
        {"the body without the header", std::string(512, '\0') + sealed.substr(512), Recovered::CutShort},
        {"cut within the body", sealed.substr(0, 600), Recovered::CutShort},
        {"its last byte cut", sealed.substr(0, sealed.size() - 1), Recovered::CutShort},
        {"a byte of the body changed", flipped(sealed.size() - 3), Recovered::CutShort},
        {"a byte of an old content changed", flipped(sealed.find("old prompt two") + 4), Recovered::CutShort},
        {"its old size changed", flipped(48), Recovered::CutShort},
        {"its checksum changed", flipped(16), Recovered::CutShort},
        // Not a journal of this format: someone else's, left as it is.
        {"another magic", flipped(0), Recovered::Foreign},
        {"another version", flipped(8), Recovered::Foreign},
        {"longer than its header says", sealed + "x", Recovered::Foreign},
        {"bytes but no journal", std::string(300, 'x'), Recovered::Foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(f.journal_file(), c.bytes);
        const std::string before = snapshot(f.dir);
        const Recovery out = f.recover();
        EXPECT_EQ(out.outcome, c.outcome);
        if (c.outcome == Recovered::CutShort) {
            EXPECT_EQ(snapshot(f.dir), after);
        } else {
            EXPECT_EQ(std::string(out.name), real(f.journal_file()));
            EXPECT_EQ(snapshot(f.dir), before);
            std::remove(f.journal_file().c_str());
        }
    }

    // Nor one that was being written when the run stopped.
    Fixture g;
    ASSERT_TRUE(g.write_journal(g.rec));
    g.journal.reset();
    EXPECT_TRUE(file_exists(g.journal_file()));
    EXPECT_EQ(g.recover().outcome, Recovered::CutShort);
    g.expect_as_before();
}

TEST(JournalRecovery, FinishesAJournalMarkedDone)
{
    for (bool cleaned : {false, true}) {
        SCOPED_TRACE(cleaned ? "cleaned by the run" : "left by the run");
        Fixture f;
        ASSERT_TRUE(f.seal());
        f.make_every_change();
        ASSERT_TRUE(journal_mark_done(*f.journal));
        if (cleaned)
            journal_clean(*f.journal);
        else
            f.journal.reset();
        const Recovery out = f.recover();
        EXPECT_EQ(out.outcome, cleaned ? Recovered::Nothing : Recovered::Finished);
        EXPECT_EQ(out.ranges + out.restored + out.removed, 0);
        f.expect_as_after();
    }
}

TEST(JournalRecovery, LeavesTheJournalOfAnotherRecordFileAlone)
{
    // zeltext.dat's journal has the name zeltext's would have.
    Fixture f;
    write_file(f / "zeltext", old_records());
    std::rename(f.rec.c_str(), (f / "zeltext.dat").c_str());
    f.rec = f / "zeltext.dat";
    ASSERT_TRUE(f.seal());
    f.make_every_change();
    const std::string before = snapshot(f.dir);

    BinaryFile other;
    ASSERT_TRUE(binary_open_update(other, (f / "zeltext").c_str()));
    Recovery out;
    journal_recover((f / "zeltext").c_str(), other.fd, out);
    EXPECT_EQ(out.outcome, Recovered::Foreign);
    EXPECT_EQ(std::string(out.name), real(f / "zeltext.$J~"));
    EXPECT_EQ(snapshot(f.dir), before);
    Journal second;
    EXPECT_EQ(journal_begin(second, (f / "zeltext").c_str(), other.fd, OLD_SIZE, NEW_SIZE), JournalOpen::Taken);

    // Its own record file's recovery takes it.
    EXPECT_EQ(f.recover().outcome, Recovered::RolledBack);
    EXPECT_EQ(read_file(f.rec), old_records());
    EXPECT_EQ(read_file(f.prompt(2)), OLD_PRM2);
    EXPECT_EQ(list_dir(f.dir), "P zeltext zeltext.dat");
}

TEST(JournalRecovery, KnowsItsRecordFileByPathWhereItsNumberChanged)
{
    // As on FAT, where a file gets a new number at each mount: here a copy
    // of the file in its place.
    Fixture f;
    ASSERT_TRUE(f.seal());
    f.make_every_change();
    binary_close(f.record);
    const std::string bytes = read_file(f.rec);
    std::remove(f.rec.c_str());
    write_file(f.rec, bytes);
    f.open_record();
    EXPECT_EQ(f.recover().outcome, Recovered::RolledBack);
    f.expect_as_before();
}

TEST(JournalRecovery, RemovesAFileCreatedInADirectoryTheRunMade)
{
    Fixture f;
    const std::string made = f / "NEW/DEEPER";
    ASSERT_EQ(journal_begin(*f.journal, f.rec.c_str(), f.record.fd, OLD_SIZE, OLD_SIZE), JournalOpen::Made);
    ASSERT_TRUE(journal_add_created(*f.journal, (made + "/prm1").c_str(), "new", 3));
    ASSERT_TRUE(journal_seal(*f.journal));
    make_dir(f / "NEW");
    make_dir(made);
    put_prompt(made + "/prm1", "new");
    const Recovery out = f.recover();
    EXPECT_EQ(out.outcome, Recovered::RolledBack);
    EXPECT_EQ(out.removed, 1);
    // The directories stay.
    EXPECT_EQ(list_dir(made), "");
    EXPECT_EQ(list_dir(f.dir), "NEW P REC");
}

TEST(JournalRecovery, StopsWhereAFileHoldsNeitherItsOldNorItsNewBytes)
{
    const struct {
        const char* name;
        void (*meddle)(Fixture&);
        const char* stopped_at; // under the directory
    } cases[] = {
        {"a record in a range", [](Fixture& f) { ASSERT_TRUE(binary_write_at(f.record, 500, "X", 1)); }, "/REC"},
        {"a record past the old end", [](Fixture& f) { ASSERT_TRUE(binary_write_at(f.record, 2000, "X", 1)); },
         "/REC"},
        {"the record file longer", [](Fixture& f) { f.set_size(NEW_SIZE + 80); }, "/REC"},
        {"a replaced prompt file", [](Fixture& f) { write_file(f.prompt(2), "someone else's"); }, "/P/prm2"},
        {"a replaced prompt file gone", [](Fixture& f) { std::remove(f.prompt(1).c_str()); }, "/P/prm1"},
        {"a created prompt file", [](Fixture& f) { write_file(f.prompt(3), "someone else's"); }, "/P/prm3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.seal());
        f.make_every_change();
        c.meddle(f);
        const std::string before = snapshot(f.dir);
        const Recovery out = f.recover();
        EXPECT_EQ(out.outcome, Recovered::Conflict);
        const std::string expected = std::string(c.stopped_at) == "/REC" ? f.rec : real(f.dir) + c.stopped_at;
        EXPECT_EQ(std::string(out.name), expected);
        EXPECT_EQ(snapshot(f.dir), before);
        EXPECT_TRUE(file_exists(f.journal_file()));
        // And the same again: nothing changed, the journal stays.
        EXPECT_EQ(f.recover().outcome, Recovered::Conflict);
        EXPECT_EQ(snapshot(f.dir), before);
    }
}

TEST(JournalRollBack, PutsBackAFailedCommitAtOnce)
{
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "after the mark" : "before the mark");
        Fixture f;
        ASSERT_TRUE(f.seal());
        put_prompt(f.prompt(1), NEW_PRM1);
        put_prompt(f.prompt(3), NEW_PRM3);
        f.write_records(160, 1000);
        if (marked) {
            ASSERT_TRUE(journal_mark_done(*f.journal));
        }
        Recovery out;
        EXPECT_TRUE(journal_roll_back(*f.journal, out));
        EXPECT_EQ(out.outcome, Recovered::RolledBack);
        EXPECT_EQ(out.ranges, 2);
        EXPECT_EQ(out.restored, 1);
        EXPECT_EQ(out.removed, 1);
        f.expect_as_before();
        EXPECT_EQ(f.journal->state, JournalState::Closed);
    }
    // Before it was sealed nothing changed: the journal only goes.
    Fixture f;
    ASSERT_TRUE(f.write_journal(f.rec));
    Recovery out;
    EXPECT_TRUE(journal_roll_back(*f.journal, out));
    EXPECT_EQ(out.outcome, Recovered::CutShort);
    f.expect_as_before();
}

TEST(JournalBegin, RefusesWhatItCannotJournal)
{
    Fixture f;
    write_file(f.journal_file(), "");
    EXPECT_EQ(journal_begin(*f.journal, f.rec.c_str(), f.record.fd, OLD_SIZE, NEW_SIZE), JournalOpen::Taken);
    std::remove(f.journal_file().c_str());
    // The record file's size is not what the caller says, or it would shrink.
    EXPECT_EQ(journal_begin(*f.journal, f.rec.c_str(), f.record.fd, OLD_SIZE - 80, NEW_SIZE), JournalOpen::Failed);
    EXPECT_EQ(journal_begin(*f.journal, f.rec.c_str(), f.record.fd, OLD_SIZE, OLD_SIZE - 80), JournalOpen::Failed);
    EXPECT_EQ(list_dir(f.dir), "P REC");

    ASSERT_EQ(journal_begin(*f.journal, f.rec.c_str(), f.record.fd, OLD_SIZE, NEW_SIZE), JournalOpen::Made);
    const unsigned char bytes[160] = {};
    Journal& j = *f.journal;
    EXPECT_FALSE(journal_add_range(j, 160, bytes, 80, bytes, 160));         // the old part is 160 bytes
    EXPECT_FALSE(journal_add_range(j, NEW_SIZE - 80, bytes, 0, bytes, 160)); // past the new end
    EXPECT_TRUE(journal_add_range(j, 160, bytes, 160, bytes, 160));
    EXPECT_FALSE(journal_add_range(j, 240, bytes, 80, bytes, 80));           // overlapping
    EXPECT_FALSE(journal_add_replaced(j, f.prompt(3).c_str(), "x", 1));     // does not exist
    EXPECT_FALSE(journal_mark_done(j));                                     // not sealed
    journal_clean(j);
    EXPECT_EQ(list_dir(f.dir), "P REC");
}

// ---- The power cut at every call, on the fault host (JOURNAL_FAULTS_PATH)

// The child the sweeps run on the fault host: in ZEL_JOURNAL_DIR, which
// holds a fixture, "recover" recovers REC; "seal" writes and seals its journal.
TEST(JournalCut, DISABLED_Child)
{
    const char* dir = std::getenv("ZEL_JOURNAL_DIR");
    const char* what = std::getenv("ZEL_JOURNAL_CHILD");
    ASSERT_TRUE(dir && what);
    Fixture f(dir);
    if (std::strcmp(what, "recover") == 0)
        f.recover();
    else
        f.seal();
}

#ifdef JOURNAL_FAULTS_PATH
// Runs the child with ZEL_FAULT=`fault` on the fixture `f`; its exit status.
int run_child(const Fixture& f, const char* what, const std::string& fault)
{
    const int pid = start_program(JOURNAL_FAULTS_PATH,
                                  {"--gtest_filter=JournalCut.DISABLED_Child", "--gtest_also_run_disabled_tests"},
                                  f.dir, nullptr,
                                  {"ZEL_FAULT=" + fault, "ZEL_JOURNAL_DIR=" + f.dir,
                                   std::string("ZEL_JOURNAL_CHILD=") + what});
    return wait_program(pid);
}

TEST(JournalCut, ARecoveryCutAnywhereIsFinishedByTheNext)
{
    SKIP_UNDER_WINE("the fault host is a POSIX build");
    for (const char* how : {"crash", "kill"})
        for (bool links : {true, false}) {
            int k = 1;
            for (;; ++k) {
                SCOPED_TRACE(std::string(how) + ":" + std::to_string(k) + (links ? "" : ", no links"));
                Fixture f;
                ASSERT_TRUE(f.seal());
                f.journal.reset();
                if (!links) {
                    std::remove((f.prompts + "/prm1.$L~").c_str());
                    std::remove((f.prompts + "/prm2.$L~").c_str());
                }
                f.make_every_change();
                const std::string fault = std::string(how) + ":" + std::to_string(k) +
                                          (std::strcmp(how, "crash") == 0 ? ",tear:" + std::to_string(k) : "");
                const int status = run_child(f, "recover", fault);
                ASSERT_TRUE(status == 0 || status == 99 || status == 128 + SIGKILL) << status;
                const Recovery out = f.recover();
                // Rolled back again, or finished (the child marked it done), or
                // nothing left (the child removed it; the cut came as it ended).
                if (status == 0) {
                    EXPECT_EQ(out.outcome, Recovered::Nothing);
                } else {
                    EXPECT_TRUE(out.outcome == Recovered::RolledBack || out.outcome == Recovered::Finished ||
                                out.outcome == Recovered::Nothing)
                        << static_cast<int>(out.outcome) << " " << out.name;
                }
                f.expect_as_before(links);
                if (status == 0 || HasFailure())
                    break;
            }
            EXPECT_GT(k, 5) << "the child made too few calls to be cut";
        }
}

TEST(JournalCut, AJournalCutWhileWrittenChangesNothing)
{
    SKIP_UNDER_WINE("the fault host is a POSIX build");
    for (int k = 1;; ++k) {
        SCOPED_TRACE("crash:" + std::to_string(k));
        Fixture f;
        f.journal.reset();
        const int status = run_child(f, "seal", "crash:" + std::to_string(k));
        ASSERT_TRUE(status == 0 || status == 99) << status;
        const bool sealed = status == 0;
        const Recovery out = f.recover();
        // Complete, or removed as cut short, or lost with its name.
        EXPECT_TRUE(out.outcome == Recovered::RolledBack || out.outcome == Recovered::CutShort ||
                    out.outcome == Recovered::Nothing)
            << static_cast<int>(out.outcome);
        if (sealed) {
            EXPECT_EQ(out.outcome, Recovered::RolledBack);
        }
        f.expect_as_before();
        if (sealed || HasFailure())
            break;
    }
}
#endif

} // namespace
