// The encrypted-file transforms on the real file system, with faults injected
// where the system will not fail on demand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/byte_order.h"
#include "crypt/cipher.h"
#include "crypt/dfc_file.h"
#include "crypt/zlib_codec.h"
#include "tests/support/fault_env.h"
#include "tests/crypt/crypt_test_util.h"

namespace nv {
namespace {

using testing::Exists;
using testing::ListNames;
using testing::RandomBytes;
using testing::ReadBytes;
using testing::WriteBytes;

using Failures = std::deque<std::pair<std::string, FILE_OPERATION_ERROR>>;

// The plain bytes of a ".dfc" file decoded chunk by chunk with zlib and the
// cipher alone; "<bad>" when a chunk header, its sizes or its stream are wrong.
std::string InflateChunksWithZlib(const std::string& dfc, const std::string& password) {
  // The password's own bytes serve as the cipher key, with its length passed separately, so no
  // terminator takes part.
  const auto* key = reinterpret_cast<const uint8_t*>(password.data());
  std::string plain;
  // Chunks follow the fixed-size file header back to back; a tail too short for a chunk header, or
  // a stored size running past the end, rejects the whole file.
  for (size_t at = kDfcHeaderSize; at < dfc.size();) {
    if (dfc.size() - at < kDfcChunkHeaderSize) return "<bad>";
    const auto* chunk = reinterpret_cast<const uint8_t*>(dfc.data() + at);
    // Each chunk header holds the magic at offset 0, the plain size at 4 and the stored size at 8.
    const uint32_t plainSize = GetU32(chunk + 4), storedSize = GetU32(chunk + 8);
    // The subtraction cannot wrap because the check above already proved a full chunk header fits
    // after at.
    if (GetU32(chunk) != DFC_MAGIC || plainSize == 0 || plainSize > kPlainChunkSize ||
        storedSize > kStoredChunkCapacity || dfc.size() - at - kDfcChunkHeaderSize < storedSize)
      return "<bad>";
    std::vector<uint8_t> stream(storedSize);
    // Each chunk is deciphered on its own with the whole password, giving a zlib stream that is
    // inflated independently of its neighbours.
    DecryptBuffer(static_cast<uint32_t>(password.size()), key, chunk + kDfcChunkHeaderSize, storedSize, stream.data());
    std::string piece(plainSize, '\0');
    // uncompress takes the buffer capacity in and returns the produced length; requiring it equal
    // to plainSize catches a stream that inflates to fewer bytes than the header claims, while
    // more bytes make uncompress fail with Z_BUF_ERROR.
    uLongf length = plainSize;
    if (uncompress(reinterpret_cast<Bytef*>(piece.data()), &length, stream.data(), storedSize) != Z_OK ||
        length != plainSize)
      return "<bad>";
    plain += piece;
    at += kDfcChunkHeaderSize + storedSize;
  }
  return plain;
}

// Each test runs in a fresh temporary directory through a fault-injecting wrapper around the
// default environment; job_ carries the password, the shared error queue and the done lists and
// byte counters the transforms fill.
class DfcFileTest : public ::testing::Test {
 protected:
  // The job shares errors_, so failures the transforms push can be drained through the fixture.
  DfcFileTest() : env_(Env::Default()) {
    job_.errors = errors_;
    SetPassword("Fixture#Pw1");
  }

  void SetPassword(const std::string& password) {
    // Zeroing first keeps bytes of a longer earlier password from surviving past the new length,
    // e.g. setting "0123456789abcde" after "0123456789abcdef" leaves the sixteenth byte zero.
    job_.password.fill(0);
    std::memcpy(job_.password.data(), password.data(), password.size());
    job_.passwordLength = static_cast<uint32_t>(password.size());
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  // Keeps only path and kind of each drained failure, dropping the reason text, so tests can
  // compare against a Failures literal.
  Failures TakeFailures() {
    Failures failures;
    for (const FileFailure& failure : DrainErrors(*errors_)) failures.emplace_back(failure.path, failure.kind);
    return failures;
  }
  // The done lists accumulate across calls, so tests clear them before a transform whose outcome
  // they check.
  void ResetOutcome() {
    job_.doneSources.clear();
    job_.doneOutputs.clear();
  }
  // Encrypts name and returns the bytes of name + ".dfc" ("" when missing).
  std::string Encrypt(const std::string& name) {
    EncryptFile(&env_, Path(name), job_);
    return ReadBytes(Path(name + ".dfc"));
  }

  testing::TempDir dir_;
  FaultEnv env_;
  CryptoJob job_;
  std::shared_ptr<ErrorQueue> errors_ = std::make_shared<ErrorQueue>();
};

// Sizes straddle the 65536-byte chunk boundary: empty, one byte, exactly one chunk, one byte over,
// and several chunks.
TEST_F(DfcFileTest, RoundTripsFilesOfEverySizeInChunksOf64KiB) {
  struct Case {
    size_t size;
    std::vector<uint32_t> chunkPlainSizes;
  };
  // The chunk plain sizes follow from 65536-byte chunks, e.g. 200000 = 3 × 65536 + 3392, while an
  // empty file gets the file header and no chunk at all.
  const Case cases[] = {{0, {}}, {1, {1}}, {65536, {65536}}, {65537, {65536, 1}}, {200000, {65536, 65536, 65536, 3392}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The size doubles as the seed passed to RandomBytes, so each case gets different content.
    std::string plain = RandomBytes(c.size, static_cast<uint32_t>(c.size));
    WriteBytes(Path("f.bin"), plain);
    std::string dfc = Encrypt("f.bin");
    ASSERT_TRUE(TakeFailures().empty());
    EXPECT_EQ(ReadBytes(Path("f.bin")), plain) << "the source is left alone";

    std::vector<uint32_t> plainSizes;
    size_t at = kDfcHeaderSize;
    // Walks the chunk headers as the decoder would; a partial trailing header stops the loop, and
    // the check below then fails because at stops short of the size.
    while (at + kDfcChunkHeaderSize <= dfc.size()) {
      auto* chunk = reinterpret_cast<const uint8_t*>(dfc.data() + at);
      ASSERT_EQ(GetU32(chunk), DFC_MAGIC);
      plainSizes.push_back(GetU32(chunk + 4));
      at += kDfcChunkHeaderSize + GetU32(chunk + 8);
    }
    // at lands exactly on the end only if the stored sizes account for every byte after the file
    // header.
    EXPECT_EQ(at, dfc.size());
    EXPECT_EQ(plainSizes, c.chunkPlainSizes);
    // EXPECT_TRUE instead of EXPECT_EQ keeps up to 200000 random bytes out of a failure message.
    EXPECT_TRUE(InflateChunksWithZlib(dfc, "Fixture#Pw1") == plain);
    EXPECT_EQ(job_.doneSources, std::vector<std::string>{Path("f.bin")});
    EXPECT_EQ(job_.doneOutputs, std::vector<std::string>{Path("f.bin.dfc")});

    // The plain file goes first because DecryptFile refuses to replace an existing output, as
    // NeverReplacesAFileThatHasTheOutputName checks.
    std::filesystem::remove(Path("f.bin"));
    ResetOutcome();
    DecryptFile(&env_, Path("f.bin.dfc"), job_);
    ASSERT_TRUE(TakeFailures().empty());
    EXPECT_EQ(ReadBytes(Path("f.bin")), plain);
    EXPECT_EQ(job_.doneSources, std::vector<std::string>{Path("f.bin.dfc")});
    EXPECT_EQ(job_.doneOutputs, std::vector<std::string>{Path("f.bin")});
    // Decryption keeps its input, so both names remain and no third entry may appear.
    EXPECT_EQ(ListNames(dir_.path()), "f.bin f.bin.dfc") << "no temporary file is left";
    std::filesystem::remove(Path("f.bin"));
    std::filesystem::remove(Path("f.bin.dfc"));
    ResetOutcome();
  }
}

// vector.dfc was written by make_fixtures.py with openssl and Python's zlib.
TEST_F(DfcFileTest, MatchesTheIndependentlyBuiltVector) {
  std::string plain = ReadBytes(testing::FixturePath("plain.txt"));
  std::string vector = ReadBytes(testing::FixturePath("vector.dfc"));
  // 66536 = 65536 + 1000, so with 65536-byte chunks the file spans one full chunk and a 1000-byte
  // one.
  ASSERT_EQ(plain.size(), 66536u);

  WriteBytes(Path("v.txt.dfc"), vector);
  // Decrypting the fixture checks the reader against a file the program did not write itself.
  DecryptFile(&env_, Path("v.txt.dfc"), job_);
  EXPECT_TRUE(TakeFailures().empty());
  EXPECT_EQ(ReadBytes(Path("v.txt")), plain);

  // Written by the program, the same file has the vector's header but for the
  // time field, and chunks of the same plain sizes. The compressed bytes may
  // legally differ from zlib's, so each chunk is deciphered and inflated with
  // zlib instead of compared.
  WriteBytes(Path("w.txt"), plain);
  std::string ours = Encrypt("w.txt");
  ASSERT_GE(ours.size(), kDfcHeaderSize);
  // Bytes 0 to 15 and from 24 onward must match; bytes 16 to 23 hold the encryption time as a
  // double, read below.
  EXPECT_EQ(ours.substr(0, 16), vector.substr(0, 16));
  EXPECT_EQ(ours.substr(24, kDfcHeaderSize - 24), vector.substr(24, kDfcHeaderSize - 24));
  EXPECT_TRUE(InflateChunksWithZlib(ours, "Fixture#Pw1") == plain);
  double when = GetF64(reinterpret_cast<const uint8_t*>(ours.data() + 16));
  EXPECT_GT(when, 45000.0);  // a local time after 2023, as an OLE date
  // Multiplied by 86400 the day value becomes seconds; lying within a millisecond of an integer
  // shows the stored time has no fraction of a second.
  EXPECT_NEAR(when * 86400.0, std::round(when * 86400.0), 1e-3) << "whole seconds";
}

TEST_F(DfcFileTest, SixteenBytePasswordIsCheckedOverAllItsBytes) {
  SetPassword("0123456789abcdef");
  WriteBytes(Path("a"), "sixteen");
  Encrypt("a");
  std::filesystem::remove(Path("a"));
  // Only the last byte differs, so a check that stopped after fifteen bytes would wrongly accept
  // it.
  SetPassword("0123456789abcdeX");
  DecryptFile(&env_, Path("a.dfc"), job_);
  EXPECT_EQ(TakeFailures(), (Failures{{Path("a.dfc"), FOE_BAD_PASSWORD}}));
  // A fifteen-byte prefix of the right password must fail too, so the length takes part in the
  // check, not just the bytes typed.
  SetPassword("0123456789abcde");
  DecryptFile(&env_, Path("a.dfc"), job_);
  EXPECT_EQ(TakeFailures(), (Failures{{Path("a.dfc"), FOE_BAD_PASSWORD}}));
  // A rejected password writes no plain file.
  EXPECT_FALSE(Exists(Path("a")));
  SetPassword("0123456789abcdef");
  DecryptFile(&env_, Path("a.dfc"), job_);
  EXPECT_TRUE(TakeFailures().empty());
  EXPECT_EQ(ReadBytes(Path("a")), "sixteen");
}

TEST_F(DfcFileTest, EncryptSkipsEncryptedFilesAndTakesOtherDfcNamesAsPlain) {
  WriteBytes(Path("a"), "data");
  std::string dfc = Encrypt("a");
  std::filesystem::remove(Path("a"));
  ResetOutcome();
  // Encrypting a real encrypted file is skipped quietly: no error, no output and the source is not
  // counted as done.
  EncryptFile(&env_, Path("a.dfc"), job_);
  EXPECT_TRUE(TakeFailures().empty());
  EXPECT_FALSE(Exists(Path("a.dfc.dfc")));
  EXPECT_TRUE(job_.doneSources.empty());

  // The name alone does not make a file encrypted; without the format's content it is encrypted
  // like any other file, gaining a second extension.
  WriteBytes(Path("fake.dfc"), "not encrypted");
  EncryptFile(&env_, Path("fake.dfc"), job_);
  EXPECT_TRUE(TakeFailures().empty());
  EXPECT_TRUE(Exists(Path("fake.dfc.dfc")));
}

TEST_F(DfcFileTest, DecryptRefusesDamagedFilesWithTheirErrorKindAndLeavesNoOutput) {
  WriteBytes(Path("src"), RandomBytes(70000));
  std::string good = Encrypt("src");
  // Two chunks at least are needed so the cases can damage the second chunk's header.
  ASSERT_GT(good.size(), kDfcHeaderSize + 2 * kDfcChunkHeaderSize);
  // Copies the good file with one 32-bit field at the given offset overwritten through PutU32.
  auto with = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    PutU32(reinterpret_cast<uint8_t*>(bytes.data() + offset), value);
    return bytes;
  };
  // Offset of the second chunk header: file header, first chunk header, then the first chunk's
  // stored size read from offset 8 of that header.
  const size_t chunk2 = kDfcHeaderSize + kDfcChunkHeaderSize +
                        GetU32(reinterpret_cast<const uint8_t*>(good.data() + kDfcHeaderSize + 8));
  std::string flipped = good;
  // Flips a bit five bytes into the first chunk's stored data, so every header still passes and
  // only deciphering and inflating can notice.
  flipped[kDfcHeaderSize + kDfcChunkHeaderSize + 5] ^= 0x40;
  struct Case {
    const char* what;
    std::string bytes;
    FILE_OPERATION_ERROR kind;
  };
  // The cases damage the file header, the second chunk's header fields, then the first chunk's
  // plain size and data; only a wrong stored password length yields FOE_BAD_PASSWORD, all others
  // FOE_BAD_FORMAT. A first chunk claiming 65535 plain bytes fails because its data inflates to
  // more.
  const Case cases[] = {
      {"magic only", good.substr(0, 4), FOE_BAD_FORMAT},
      {"short header", good.substr(0, 79), FOE_BAD_FORMAT},
      {"version 2", with(4, 2), FOE_BAD_FORMAT},
      {"stored password length 17", with(40, 17), FOE_BAD_PASSWORD},
      {"truncated in the last chunk", good.substr(0, good.size() - 1), FOE_BAD_FORMAT},
      {"truncated chunk header", good.substr(0, chunk2 + 5), FOE_BAD_FORMAT},
      {"bad chunk magic", with(chunk2, 0x12345678), FOE_BAD_FORMAT},
      {"stored size above 78655", with(chunk2 + 8, 78656), FOE_BAD_FORMAT},
      {"stored size 4 GiB", with(chunk2 + 8, 0xFFFFFFFF), FOE_BAD_FORMAT},
      {"plain size above 65536", with(chunk2 + 4, 65537), FOE_BAD_FORMAT},
      {"plain size not the data's", with(kDfcHeaderSize + 4, 65535), FOE_BAD_FORMAT},
      {"damaged data", flipped, FOE_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("x.dfc"), c.bytes);
    DecryptFile(&env_, Path("x.dfc"), job_);
    EXPECT_EQ(TakeFailures(), (Failures{{Path("x.dfc"), c.kind}}));
    // A refused file leaves the directory as it was, with no partial output beside the damaged
    // input.
    EXPECT_EQ(ListNames(dir_.path()), "src src.dfc x.dfc");
    EXPECT_EQ(ReadBytes(Path("x.dfc")), c.bytes);
  }
  // The one output is src.dfc from the setup Encrypt; doneOutputs is never reset here, so no
  // decryption added to it.
  EXPECT_TRUE(job_.doneOutputs.size() == 1) << "only the encryption succeeded";
}

TEST_F(DfcFileTest, DecryptSortsOutFilesByNameAndMagic) {
  WriteBytes(Path("plain.dfc"), "no magic here");
  // The expectations show this file yields neither a failure nor an output, while plain.dfc gives
  // FOE_BAD_FORMAT and missing.dfc FOE_NOT_FOUND, in call order.
  WriteBytes(Path("upper.DFC"), std::string("\x5F\x49\x59\xD6", 4) + std::string(100, '\0'));
  DecryptFile(&env_, Path("plain.dfc"), job_);
  DecryptFile(&env_, Path("upper.DFC"), job_);
  DecryptFile(&env_, Path("missing.dfc"), job_);
  EXPECT_EQ(TakeFailures(), (Failures{{Path("plain.dfc"), FOE_BAD_FORMAT}, {Path("missing.dfc"), FOE_NOT_FOUND}}));
  EXPECT_EQ(ListNames(dir_.path()), "plain.dfc upper.DFC");
}

TEST_F(DfcFileTest, NeverReplacesAFileThatHasTheOutputName) {
  WriteBytes(Path("a"), "plain");
  WriteBytes(Path("a.dfc"), "someone else's file");
  EncryptFile(&env_, Path("a"), job_);
  // The failure is charged to the source and the existing a.dfc keeps its bytes.
  EXPECT_EQ(TakeFailures(), (Failures{{Path("a"), FOE_CREATE_FAILED}}));
  EXPECT_EQ(ReadBytes(Path("a.dfc")), "someone else's file");

  WriteBytes(Path("b"), "secret");
  Encrypt("b");
  WriteBytes(Path("b"), "newer plain file");
  // b exists again, so decrypting with the right password fails at creating the output.
  DecryptFile(&env_, Path("b.dfc"), job_);
  EXPECT_EQ(TakeFailures(), (Failures{{Path("b.dfc"), FOE_CREATE_FAILED}}));
  EXPECT_EQ(ReadBytes(Path("b")), "newer plain file");

  // With a wrong password the header check comes first, so the error is FOE_BAD_PASSWORD instead
  // of the create failure above.
  SetPassword("wrong-password");
  DecryptFile(&env_, Path("b.dfc"), job_);
  EXPECT_EQ(TakeFailures(), (Failures{{Path("b.dfc"), FOE_BAD_PASSWORD}}));
  EXPECT_EQ(ListNames(dir_.path()), "a a.dfc b b.dfc");
}

TEST_F(DfcFileTest, FileSystemFailuresGiveTheirKindAndReasonAndLeaveNothingBehind) {
  const std::string plain = RandomBytes(150000);
  struct Case {
    const char* what;
    // Each fault is armed on env_ just before the transform, and env_.Reset() disarms it
    // afterwards so the next case starts clean.
    std::function<void(FaultEnv&)> fault;
    FILE_OPERATION_ERROR kind;
    std::string reason;
  };
  // The keys name the source and the temporary output that is later renamed to the output name.
  // Reads fail after 70000 of 150000 bytes, inside the second 65536-byte chunk; writes fail after
  // 40 bytes inside the file header or after 100000 bytes inside a chunk.
  const Case cases[] = {
      {"source cannot be opened", [](FaultEnv& e) { e.FailOpen("/src", FsError::kBusy); }, FOE_READ_FAILED,
       "in use by another program"},
      {"source read fails", [](FaultEnv& e) { e.FailReadsAfter("/src", 70000); }, FOE_READ_FAILED,
       "input/output error"},
      {"output cannot be created", [](FaultEnv& e) { e.FailOpen("~norvane", FsError::kAccessDenied); },
       FOE_CREATE_FAILED, "permission denied"},
      {"disk full in the header", [](FaultEnv& e) { e.FailWritesAfter("~norvane", 40); }, FOE_WRITE_FAILED,
       "disk full"},
      {"disk full in a chunk", [](FaultEnv& e) { e.FailWritesAfter("~norvane", 100000); }, FOE_WRITE_FAILED,
       "disk full"},
      {"flush fails", [](FaultEnv& e) { e.FailSync("~norvane"); }, FOE_WRITE_FAILED, "input/output error"},
      {"move to the output name fails", [](FaultEnv& e) { e.FailRename("~norvane"); }, FOE_CREATE_FAILED,
       "input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("src"), plain);
    c.fault(env_);
    EncryptFile(&env_, Path("src"), job_);
    env_.Reset();
    // Here the full FileFailure, reason text included, is compared, unlike TakeFailures.
    EXPECT_EQ(DrainErrors(*errors_), (std::vector<FileFailure>{{Path("src"), c.kind, c.reason}}));
    // Only the source remains: the temporary output is gone after every failure, a failed rename
    // included.
    EXPECT_EQ(ListNames(dir_.path()), "src");
    EXPECT_EQ(ReadBytes(Path("src")), plain);
    EXPECT_TRUE(job_.doneSources.empty());
  }

  // The same faults while decrypting.
  Encrypt("src");
  // With src removed and the file renamed, decrypting writes enc, and no file with that name is in
  // the way.
  std::filesystem::rename(Path("src.dfc"), Path("enc.dfc"));
  std::filesystem::remove(Path("src"));
  const std::string dfc = ReadBytes(Path("enc.dfc"));
  ResetOutcome();
  // Reading fails after 1000 bytes, inside the first chunk; writing fails after 70000 plain bytes,
  // inside the second output chunk.
  const Case decryptCases[] = {
      {"source cannot be opened", [](FaultEnv& e) { e.FailOpen("/enc.dfc", FsError::kBusy); }, FOE_READ_FAILED,
       "in use by another program"},
      {"source read fails", [](FaultEnv& e) { e.FailReadsAfter("/enc.dfc", 1000); }, FOE_READ_FAILED,
       "input/output error"},
      {"disk full", [](FaultEnv& e) { e.FailWritesAfter("~norvane", 70000); }, FOE_WRITE_FAILED, "disk full"},
      {"move fails", [](FaultEnv& e) { e.FailRename("~norvane"); }, FOE_CREATE_FAILED, "input/output error"},
  };
  for (const Case& c : decryptCases) {
    SCOPED_TRACE(c.what);
    c.fault(env_);
    DecryptFile(&env_, Path("enc.dfc"), job_);
    env_.Reset();
    EXPECT_EQ(DrainErrors(*errors_), (std::vector<FileFailure>{{Path("enc.dfc"), c.kind, c.reason}}));
    EXPECT_EQ(ListNames(dir_.path()), "enc.dfc");
    EXPECT_TRUE(ReadBytes(Path("enc.dfc")) == dfc);
  }
}

// A killed run can leave one file in both forms. Where the encrypted form
// decodes to exactly the plain one, the transform counts the file as done
// without writing anything; any difference leaves both as they are.
TEST_F(DfcFileTest, AFileFoundInBothFormsIsDoneOnlyWhenTheyHoldTheSameBytes) {
  const std::string plain = RandomBytes(70000, 3);
  WriteBytes(Path("f"), plain);
  SetPassword("another-password");
  // The same plain bytes under another password give a well-formed encrypted form that does not
  // decode with the fixture password.
  const std::string otherPassword = Encrypt("f");
  std::filesystem::remove(Path("f.dfc"));
  SetPassword("Fixture#Pw1");
  const std::string dfc = Encrypt("f");
  ASSERT_TRUE(DrainErrors(*errors_).empty());
  ResetOutcome();
  struct Case {
    const char* what;
    std::string plain, dfc;
    bool done;
  };
  // Only the first case counts as done. The shorter plain form is exactly the first chunk, so a
  // comparison stopping after a matching chunk would wrongly accept it.
  const Case cases[] = {
      {"the same bytes", plain, dfc, true},
      {"the plain form changed", plain.substr(0, 69999) + "x", dfc, false},
      {"the plain form is longer", plain + "x", dfc, false},
      {"the plain form is shorter", plain.substr(0, 65536), dfc, false},
      {"the encrypted form is cut short", plain, dfc.substr(0, dfc.size() - 10), false},
      {"another password", plain, otherPassword, false},
      {"not an encrypted file", plain, "not encrypted", false},
  };
  // Both directions must agree: encrypting f finds f.dfc in the way, decrypting f.dfc finds f in
  // the way.
  for (bool encrypt : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (encrypt ? ", encrypting" : ", decrypting"));
      if (!encrypt && c.dfc == "not encrypted") continue;  // decrypting it fails for its own reason
      WriteBytes(Path("f"), c.plain);
      WriteBytes(Path("f.dfc"), c.dfc);
      if (encrypt)
        EncryptFile(&env_, Path("f"), job_);
      else
        DecryptFile(&env_, Path("f.dfc"), job_);
      const std::string source = Path(encrypt ? "f" : "f.dfc");
      if (c.done) {
        EXPECT_TRUE(DrainErrors(*errors_).empty());
        EXPECT_EQ(job_.doneSources, std::vector<std::string>{source});
      } else {
        // Decrypting, the header's password is checked before anything else.
        const FileFailure expected = !encrypt && c.dfc == otherPassword
                                         ? FileFailure{source, FOE_BAD_PASSWORD, ""}
                                         : FileFailure{source, FOE_CREATE_FAILED, "already exists"};
        EXPECT_EQ(DrainErrors(*errors_), std::vector<FileFailure>{expected});
        EXPECT_TRUE(job_.doneSources.empty());
      }
      // Even the matching case writes nothing; it only marks the source as done.
      EXPECT_TRUE(job_.doneOutputs.empty()) << "nothing was written";
      EXPECT_TRUE(ReadBytes(Path("f")) == c.plain);
      EXPECT_TRUE(ReadBytes(Path("f.dfc")) == c.dfc);
      EXPECT_EQ(ListNames(dir_.path()), "f f.dfc");
      ResetOutcome();
    }
  }
}

TEST_F(DfcFileTest, OutputTakesTheReadOnlyAttributeAndOwnerOnlyPermissions) {
  WriteBytes(Path("ro"), "read only");
  // owner_read alone leaves the source at mode 0400.
  std::filesystem::permissions(Path("ro"), std::filesystem::perms::owner_read);
  Encrypt("ro");
  EXPECT_TRUE(TakeFailures().empty());
  struct stat st {};
  ASSERT_EQ(0, ::stat(Path("ro.dfc").c_str(), &st));
  // The output keeps the source's lack of write permission and grants nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0400u);

  WriteBytes(Path("rw"), "writable");
  Encrypt("rw");
  ASSERT_EQ(0, ::stat(Path("rw.dfc").c_str(), &st));
  // A writable source gives an output readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DfcFileTest, ProgressCountsPlainBytesWhenEncryptingAndStoredBytesWhenDecrypting) {
  WriteBytes(Path("empty"), "");
  WriteBytes(Path("big"), RandomBytes(100000));
  // The counters are primed by hand; each transform adds to doneBytes, and totalPercent is taken
  // against totalBytes.
  job_.totalBytes = 100000;
  job_.doneBytes = 0;
  Encrypt("empty");
  EXPECT_EQ(job_.doneBytes, 0u);
  // An empty file adds no bytes, yet its own progress reads 100 percent.
  EXPECT_EQ(job_.filePercent, 100.0);
  Encrypt("big");
  EXPECT_EQ(job_.doneBytes, 100000u);
  EXPECT_DOUBLE_EQ(job_.totalPercent, 100.0);
  // GetCurrentFile reports the source most recently handled, here the plain path.
  EXPECT_EQ(GetCurrentFile(job_), Path("big"));

  std::filesystem::remove(Path("big"));
  // Decryption counts the stored bytes it reads, so the expected count is the whole .dfc size,
  // header included.
  uint64_t dfcSize = std::filesystem::file_size(Path("big.dfc"));
  job_.totalBytes = dfcSize;
  job_.doneBytes = 0;
  DecryptFile(&env_, Path("big.dfc"), job_);
  EXPECT_EQ(job_.doneBytes, dfcSize);
  EXPECT_DOUBLE_EQ(job_.totalPercent, 100.0);
}

}  // namespace
}  // namespace nv
