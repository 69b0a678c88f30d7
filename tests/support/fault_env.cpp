/*
 * Wraps an Env so tests can inject failures. FaultEnv and every FaultFile and FaultDir it hands
 * out share one Rules object through a shared_ptr, so rules added later also reach files and
 * folders that are already open. Each intercepted call first runs the test's hook. A changing call
 * then takes the next index from Rules::Strike, then looks for a matching rule, and only then
 * passes on to the wrapped object. Successful writes, flushes, renames and deletions keep
 * Rules::unflushed up to date. Write and read budgets are the exception to late rules:
 * OpenWithRules copies them into the file when it opens.
 */
#include "tests/support/fault_env.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

namespace nv {

// One rule family per injectable operation. Rules of kWrites and kReads are read only when a file
// opens; every other kind is looked up again on each call.
enum class FaultKind {
  kOpen,
  kWrites,
  kReads,
  kSync,
  kRename,
  kDelete,
  kCreateDir,
  kRemoveDir,
  kSetAttributes,
};

// A rule hits a path when the path contains match, so "" hits every path because find("") returns
// 0. bytes is read only by the budget kinds, and rules added as {kind, match} keep kIo and 0.
struct FaultRule {
  FaultKind kind;
  std::string match;
  FsError error = FsError::kIo;
  uint64_t bytes = 0;
};

// The one changing call that is to fail, by its index.
struct CallFault {
  // Compared with the running count of changing calls, so index 0 fails the very first changing
  // call.
  uint64_t index = 0;
  FsError error = FsError::kIo;
  // Read only by FaultFile::Write; every other changing call that strikes only reports error.
  bool shortWrite = false;
};

// All fields are guarded by mutex, including those that FaultEnv's own methods reach directly
// (storage, hook, callFault).
struct FaultEnv::Rules {
  mutable std::mutex mutex;
  std::vector<FaultRule> list;
  FsError lastWriteError = FsError::kOk;
  Hook hook;
  // Index that the next changing call will take; only Strike raises it, and Reset sets it back to
  // 0.
  uint64_t changingCalls = 0;
  std::optional<CallFault> callFault;
  // Holds the full paths written since their last flush, as the rules see them; HasUnflushedData
  // compares exactly, not by substring.
  std::set<std::string> unflushed;
  std::vector<std::pair<std::string, StorageTraits>> storage;  // match and traits, oldest first

  void Wrote(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex);
    unflushed.insert(path);
  }
  void Flushed(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex);
    unflushed.erase(path);
  }
  void FlushedAll() {
    std::lock_guard<std::mutex> guard(mutex);
    unflushed.clear();
  }
  // The destination's old state is dropped because the moved file now sits there. For example,
  // moving a written "/d/a" onto "/d/b" leaves "/d/b" unflushed and "/d/a" gone; moving a flushed
  // file clears "/d/b".
  void Moved(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(mutex);
    const bool dirty = unflushed.erase(from) != 0;
    unflushed.erase(to);
    if (dirty) unflushed.insert(to);
  }

  // Counts one changing call; the fault to inject when it is the chosen one.
  std::optional<CallFault> Strike() {
    std::lock_guard<std::mutex> guard(mutex);
    // The post-increment hands out 0, 1, 2, … A call fault stays set but matches only once, since
    // the count only grows until Reset, which also clears the fault.
    const uint64_t index = changingCalls++;
    if (callFault && callFault->index == index) return callFault;
    return std::nullopt;
  }

  void Add(FaultRule rule) {
    std::lock_guard<std::mutex> guard(mutex);
    list.push_back(std::move(rule));
  }

  // The first rule of that kind whose match the path contains.
  std::optional<FaultRule> Find(FaultKind kind, const std::string& path) const {
    std::lock_guard<std::mutex> guard(mutex);
    // Rules are scanned in the order they were added, so the oldest matching rule of a kind wins;
    // two matching FailWritesAfter rules give the earlier rule's budget.
    for (const FaultRule& rule : list)
      if (rule.kind == kind && path.find(rule.match) != std::string::npos) return rule;
    return std::nullopt;
  }

  // A flush of the whole file system fails when the flush of any file with
  // data waiting would.
  bool SyncOfAnyUnflushedFails() const {
    // Each waiting path is checked against each sync rule, so a sync rule added after the write
    // still fails the whole-file-system flush.
    std::lock_guard<std::mutex> guard(mutex);
    for (const std::string& path : unflushed)
      for (const FaultRule& rule : list)
        if (rule.kind == FaultKind::kSync && path.find(rule.match) != std::string::npos) return true;
    return false;
  }

  void NoteWriteError(FsError error) {
    std::lock_guard<std::mutex> guard(mutex);
    lastWriteError = error;
  }

  // Runs the hook outside the lock, so it may add rules or use the Env.
  void Before(Op op, const std::string& path) const {
    // The copy also keeps the hook alive if the hook itself, or another thread, calls SetHook
    // while it runs.
    Hook copy;
    {
      std::lock_guard<std::mutex> guard(mutex);
      copy = hook;
    }
    if (copy) copy(op, path);
  }
};

namespace {

using Op = FaultEnv::Op;
using Rules = FaultEnv::Rules;

void SetError(FsError* out, FsError value) {
  if (out) *out = value;
}

// Always reports kIo, whatever error the matching rule carries, and returns false for the caller
// to return.
bool Injected(FsError* out) {
  SetError(out, FsError::kIo);
  return false;
}

// Counts a changing call; true, with *out set, when it is the one to fail.
bool Strikes(Rules& rules, FsError* out) {
  // The count rises even when the call later fails for a rule or in the wrapped object, which
  // keeps indices stable between a counting run and a failing run.
  std::optional<CallFault> fault = rules.Strike();
  if (fault) SetError(out, fault->error);
  return fault.has_value();
}

// Bytes a file may still move before its budget runs out; unlimited without one.
struct Budget {
  // Without limited, left is ignored and Allow passes every request through whole.
  bool limited = false;
  uint64_t left = 0;

  // How much of a request of n bytes may go through.
  size_t Allow(size_t n) const {
    // For example, with 3 bytes left a request of 10 is cut to 3; once left is 0, nothing may
    // pass.
    return limited ? static_cast<size_t>(std::min<uint64_t>(n, left)) : n;
  }
  void Spend(size_t n) {
    // Clamped so that left never wraps below zero.
    if (limited) left -= std::min<uint64_t>(n, left);
  }
};

// Owns the wrapped file and keeps its own lastError_, because injected failures never reach the
// target's LastError.
class FaultFile : public FileWrapper {
 public:
  FaultFile(std::unique_ptr<File> base, std::shared_ptr<Rules> rules, std::string path, Budget writes,
            FsError writeError, Budget reads)
      : FileWrapper(std::move(base)),
        rules_(std::move(rules)),
        path_(std::move(path)),
        writes_(writes),
        writeError_(writeError),
        reads_(reads) {}

  // When the budget is spent, the target is not called at all: allowed and *got are both 0, so the
  // call fails with nothing read. With a budget of 4, n 10 and 10 bytes in the file, it returns 4
  // bytes and fails. With only 2 bytes left in the file, it returns 2 and succeeds. A read of 0
  // bytes always succeeds.
  bool Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    size_t allowed = reads_.Allow(n);
    if (allowed > 0 && !target().Read(buf, allowed, got)) return Failed(target().LastError());
    reads_.Spend(*got);
    // A read that ends early at the end of the file is not the budget's doing.
    return allowed == n || *got < allowed || Failed(FsError::kIo);
  }

  // Order of checks: hook, then the call count, then the budget. A struck call never spends
  // budget, even when half of it is written.
  bool Write(const void* buf, size_t n, size_t* written) override {
    rules_->Before(Op::kWrite, path_);
    *written = 0;
    if (std::optional<CallFault> fault = rules_->Strike()) {
      // Only the first n/2 bytes go through; for example 9 gives 4, and a 1-byte write writes
      // nothing.
      if (fault->shortWrite && n / 2 > 0 && !target().Write(buf, n / 2, written)) return Failed(target().LastError());
      if (*written > 0) rules_->Wrote(path_);
      // Call faults are also recorded as the last write error, not only budget failures.
      rules_->NoteWriteError(fault->error);
      return Failed(fault->error);
    }
    // With a budget of 5, a write of 3 passes whole. A following write of 4 writes 2 and fails
    // with writeError_. Later writes write nothing and fail.
    size_t allowed = writes_.Allow(n);
    if (allowed > 0 && !target().Write(buf, allowed, written)) return Failed(target().LastError());
    // Only bytes that actually reached the file mark it unflushed.
    if (*written > 0) rules_->Wrote(path_);
    writes_.Spend(*written);
    if (allowed == n) return true;
    rules_->NoteWriteError(writeError_);
    return Failed(writeError_);
  }

  // Seek, Size and Close pass straight through: no hook, no count, no rule.
  bool Seek(uint64_t offset) override { return target().Seek(offset) || Failed(target().LastError()); }
  bool Size(uint64_t* size) override { return target().Size(size) || Failed(target().LastError()); }

  // The sync rule is looked up on every call, so FailSync reaches files opened before it. The file
  // counts as flushed only after the target's Sync succeeds.
  bool Sync() override {
    rules_->Before(Op::kSync, path_);
    if (std::optional<CallFault> fault = rules_->Strike()) return Failed(fault->error);
    if (rules_->Find(FaultKind::kSync, path_)) return Failed(FsError::kIo);
    if (!target().Sync()) return Failed(target().LastError());
    rules_->Flushed(path_);
    return true;
  }

  // The wrapped files are taken as one file system. A rule failing the
  // flush of this file, or of any file with data waiting, fails it.
  bool SyncFileSystem() override {
    rules_->Before(Op::kSync, path_);
    if (std::optional<CallFault> fault = rules_->Strike()) return Failed(fault->error);
    // Checks this file's own path first, then every path still waiting, including paths written
    // through other files or through Dirs.
    if (rules_->Find(FaultKind::kSync, path_) || rules_->SyncOfAnyUnflushedFails()) return Failed(FsError::kIo);
    if (!target().SyncFileSystem()) return Failed(target().LastError());
    // Every path waiting is marked flushed, not only this file's.
    rules_->FlushedAll();
    return true;
  }

  bool Close() override { return target().Close() || Failed(target().LastError()); }

  FsError LastError() const override { return lastError_; }

 private:
  bool Failed(FsError error) {
    lastError_ = error;
    return false;
  }

  std::shared_ptr<Rules> rules_;
  std::string path_;
  Budget writes_;
  FsError writeError_;
  Budget reads_;
  FsError lastError_ = FsError::kOk;
};

// Opens through open() unless a rule refuses; wraps the file with its budgets.
template <typename OpenFn>
std::unique_ptr<File> OpenWithRules(const std::shared_ptr<Rules>& rules, const std::string& path,
                                    FsError* error, OpenFn open) {
  // Opening is not a changing call and takes no index. The hook runs before the rule lookup, so a
  // hook can add a FailOpen that refuses this very open.
  rules->Before(Op::kOpen, path);
  if (auto rule = rules->Find(FaultKind::kOpen, path)) {
    SetError(error, rule->error);
    return nullptr;
  }
  // open() runs only after no open rule matched, so a refused open neither creates nor truncates
  // anything.
  std::unique_ptr<File> file = open();
  if (!file) return nullptr;
  Budget writes, reads;
  // Used only when a write budget exists; an unlimited file never fails for lack of budget.
  FsError writeError = FsError::kNoSpace;
  // Budgets are copied here once, so rules added, and Reset called, after the open leave this
  // file's budgets as they were.
  if (auto rule = rules->Find(FaultKind::kWrites, path)) {
    writes = {true, rule->bytes};
    writeError = rule->error;
  }
  if (auto rule = rules->Find(FaultKind::kReads, path)) reads = {true, rule->bytes};
  return std::make_unique<FaultFile>(std::move(file), rules, path, writes, writeError, reads);
}

// Wraps a wrapped Dir so that operations relative to it go through the same Rules, matched on
// Full(name). Every Dir it opens is wrapped again, so the rules reach the whole tree below.
class FaultDir : public DirWrapper {
 public:
  FaultDir(std::unique_ptr<Dir> base, std::shared_ptr<Rules> rules)
      : DirWrapper(std::move(base)), rules_(std::move(rules)) {}

  // Listing runs the hook but is neither counted nor open to rules.
  bool List(std::vector<DirEntry>* entries) override {
    rules_->Before(Op::kList, path());
    return target().List(entries);
  }
  // The Dir interface has no error output here, so a strike or a rule just returns false.
  bool SetAttributes(const std::string& name, uint32_t attributes) override {
    if (Refused(Op::kSetAttributes, FaultKind::kSetAttributes, name, nullptr)) return false;
    return target().SetAttributes(name, attributes);
  }

  std::unique_ptr<Dir> OpenDir(const std::string& name, FsError* error) override {
    rules_->Before(Op::kOpenDir, Full(name));
    std::unique_ptr<Dir> dir = target().OpenDir(name, error);
    if (!dir) return nullptr;
    return std::make_unique<FaultDir>(std::move(dir), rules_);
  }

  std::unique_ptr<File> Open(const std::string& name, const OpenOptions& options, FsError* error) override {
    // The lambda captures by reference, which holds because OpenWithRules calls it before
    // returning.
    return OpenWithRules(rules_, Full(name), error, [&] { return target().Open(name, options, error); });
  }

  // The hook sees only the source path, while a rename rule on either full path refuses the move.
  // The unflushed state follows the file only after the wrapped rename succeeds.
  bool Rename(const std::string& from, const std::string& to, FsError* error) override {
    if (RenameRefused(from, to, error)) return false;
    if (!target().Rename(from, to, error)) return false;
    rules_->Moved(Full(from), Full(to));
    return true;
  }
  bool Replace(const std::string& from, const std::string& to, FsError* error) override {
    if (RenameRefused(from, to, error)) return false;
    if (!target().Replace(from, to, error)) return false;
    rules_->Moved(Full(from), Full(to));
    return true;
  }
  bool DeleteFile(const std::string& name, FsError* error) override {
    if (Refused(Op::kDelete, FaultKind::kDelete, name, error)) return false;
    if (!target().DeleteFile(name, error)) return false;
    // A deleted file can lose nothing more, so its waiting data is forgotten.
    rules_->Flushed(Full(name));
    return true;
  }
  bool CreateDir(const std::string& name, uint32_t mode, FsError* error) override {
    if (Refused(Op::kCreateDir, FaultKind::kCreateDir, name, error)) return false;
    return target().CreateDir(name, mode, error);
  }
  bool RemoveDir(const std::string& name, FsError* error) override {
    if (Refused(Op::kRemoveDir, FaultKind::kRemoveDir, name, error)) return false;
    return target().RemoveDir(name, error);
  }
  // Counted as a changing call like a file flush; a strike or a sync rule on the folder's path
  // returns false with no error to report.
  bool Sync() override {
    rules_->Before(Op::kSync, path());
    if (rules_->Strike()) return false;
    if (rules_->Find(FaultKind::kSync, path())) return false;
    return target().Sync();
  }

 private:
  // Runs the hook, then tells whether the call is to fail (with *error set).
  bool Refused(Op op, FaultKind kind, const std::string& name, FsError* error) const {
    std::string full = Full(name);
    rules_->Before(op, full);
    if (Strikes(*rules_, error)) return true;
    if (!rules_->Find(kind, full)) return false;
    SetError(error, FsError::kIo);
    return true;
  }

  bool RenameRefused(const std::string& from, const std::string& to, FsError* error) const {
    std::string source = Full(from);
    rules_->Before(Op::kRename, source);
    if (Strikes(*rules_, error)) return true;
    // Only the source goes to the hook, but a rule on either full path refuses the move.
    if (!rules_->Find(FaultKind::kRename, source) && !rules_->Find(FaultKind::kRename, Full(to))) return false;
    SetError(error, FsError::kIo);
    return true;
  }

  std::shared_ptr<Rules> rules_;
};

}  // namespace

// The Rules object is created once here and only ever shared, never replaced, so files keep the
// same rules across Reset.
FaultEnv::FaultEnv(Env* base) : EnvWrapper(base), rules_(std::make_shared<Rules>()) {}

FaultEnv::~FaultEnv() = default;

void FaultEnv::FailOpen(const std::string& match, FsError error) {
  // Each Fail method appends a rule; earlier rules of the same kind keep priority in Find.
  rules_->Add({FaultKind::kOpen, match, error, 0});
}

void FaultEnv::FailWritesAfter(const std::string& match, uint64_t bytes, FsError error) {
  rules_->Add({FaultKind::kWrites, match, error, bytes});
}

void FaultEnv::FailReadsAfter(const std::string& match, uint64_t bytes) {
  rules_->Add({FaultKind::kReads, match, FsError::kIo, bytes});
}

void FaultEnv::FailSync(const std::string& match) { rules_->Add({FaultKind::kSync, match}); }

void FaultEnv::FailRename(const std::string& match) { rules_->Add({FaultKind::kRename, match}); }

void FaultEnv::SetStorageTraits(const std::string& match, const StorageTraits& traits) {
  // Rules has no method for storage, so the mutex is taken here directly.
  std::lock_guard<std::mutex> guard(rules_->mutex);
  rules_->storage.emplace_back(match, traits);
}

StorageTraits FaultEnv::GetStorageTraits(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(rules_->mutex);
    // Walks newest first, so the latest matching rule wins. The inner block releases the mutex
    // before the wrapped Env is asked.
    for (auto rule = rules_->storage.rbegin(); rule != rules_->storage.rend(); ++rule)
      if (path.find(rule->first) != std::string::npos) return rule->second;
  }
  return target()->GetStorageTraits(path);
}

void FaultEnv::FailDelete(const std::string& match) { rules_->Add({FaultKind::kDelete, match}); }

void FaultEnv::FailCreateDir(const std::string& match) {
  rules_->Add({FaultKind::kCreateDir, match});
}

void FaultEnv::FailRemoveDir(const std::string& match) {
  rules_->Add({FaultKind::kRemoveDir, match});
}

void FaultEnv::FailSetAttributes(const std::string& match) {
  rules_->Add({FaultKind::kSetAttributes, match});
}

void FaultEnv::SetHook(Hook hook) {
  std::lock_guard<std::mutex> guard(rules_->mutex);
  rules_->hook = std::move(hook);
}

// The hook and the unflushed set survive Reset; so do the budgets of files already open, because
// each file holds its own copy.
void FaultEnv::Reset() {
  std::lock_guard<std::mutex> guard(rules_->mutex);
  rules_->list.clear();
  rules_->lastWriteError = FsError::kOk;
  rules_->changingCalls = 0;
  rules_->callFault.reset();
  rules_->storage.clear();
}

// The lookup is exact, so the path must be spelt as the layer saw it, e.g. the Dir's path joined
// with the name.
bool FaultEnv::HasUnflushedData(const std::string& path) const {
  std::lock_guard<std::mutex> guard(rules_->mutex);
  return rules_->unflushed.count(path) != 0;
}

uint64_t FaultEnv::ChangingCalls() const {
  std::lock_guard<std::mutex> guard(rules_->mutex);
  return rules_->changingCalls;
}

// Replaces any earlier call fault; only one call index can be armed at a time.
void FaultEnv::FailChangingCall(uint64_t index, FsError error, bool shortWrite) {
  std::lock_guard<std::mutex> guard(rules_->mutex);
  rules_->callFault = CallFault{index, error, shortWrite};
}

FsError FaultEnv::LastWriteError() const {
  std::lock_guard<std::mutex> guard(rules_->mutex);
  return rules_->lastWriteError;
}

std::unique_ptr<File> FaultEnv::Open(const std::string& path, const OpenOptions& options,
                                     FsError* error) {
  return OpenWithRules(rules_, path, error, [&] { return target()->Open(path, options, error); });
}

std::unique_ptr<Dir> FaultEnv::OpenDir(const std::string& path, FsError* error) {
  rules_->Before(Op::kOpenDir, path);
  std::unique_ptr<Dir> dir = target()->OpenDir(path, error);
  if (!dir) return nullptr;
  return std::make_unique<FaultDir>(std::move(dir), rules_);
}

// Counted and open to a FailSetAttributes rule; the interface reports no error, so failures only
// return false.
bool FaultEnv::SetAttributes(const std::string& path, uint32_t attributes) {
  rules_->Before(Op::kSetAttributes, path);
  if (Strikes(*rules_, nullptr)) return false;
  if (rules_->Find(FaultKind::kSetAttributes, path)) return false;
  return target()->SetAttributes(path, attributes);
}

// Listing runs the hook but is never counted or refused.
bool FaultEnv::ListDir(const std::string& path, std::vector<DirEntry>* entries) {
  rules_->Before(Op::kList, path);
  return target()->ListDir(path, entries);
}

// A struck call reports the call fault's error, while a matching rule always reports kIo. Moved
// runs only after the wrapped rename succeeded, so a failed move leaves the unflushed state
// untouched.
bool FaultEnv::Rename(const std::string& from, const std::string& to, FsError* error) {
  rules_->Before(Op::kRename, from);
  if (Strikes(*rules_, error)) return false;
  if (rules_->Find(FaultKind::kRename, from) || rules_->Find(FaultKind::kRename, to)) return Injected(error);
  if (!target()->Rename(from, to, error)) return false;
  rules_->Moved(from, to);
  return true;
}

bool FaultEnv::Replace(const std::string& from, const std::string& to, FsError* error) {
  rules_->Before(Op::kRename, from);
  if (Strikes(*rules_, error)) return false;
  if (rules_->Find(FaultKind::kRename, from) || rules_->Find(FaultKind::kRename, to)) return Injected(error);
  if (!target()->Replace(from, to, error)) return false;
  rules_->Moved(from, to);
  return true;
}

// The file's waiting data is forgotten only after the wrapped delete succeeded.
bool FaultEnv::DeleteFile(const std::string& path, FsError* error) {
  rules_->Before(Op::kDelete, path);
  if (Strikes(*rules_, error)) return false;
  if (rules_->Find(FaultKind::kDelete, path)) return Injected(error);
  if (!target()->DeleteFile(path, error)) return false;
  rules_->Flushed(path);
  return true;
}

bool FaultEnv::CreateDir(const std::string& path, uint32_t mode, FsError* error) {
  rules_->Before(Op::kCreateDir, path);
  if (Strikes(*rules_, error)) return false;
  if (rules_->Find(FaultKind::kCreateDir, path)) return Injected(error);
  return target()->CreateDir(path, mode, error);
}

bool FaultEnv::RemoveDir(const std::string& path, FsError* error) {
  rules_->Before(Op::kRemoveDir, path);
  if (Strikes(*rules_, error)) return false;
  if (rules_->Find(FaultKind::kRemoveDir, path)) return Injected(error);
  return target()->RemoveDir(path, error);
}

// Counted like any flush; a sync rule matching the folder's own path fails it.
bool FaultEnv::SyncDir(const std::string& path) {
  rules_->Before(Op::kSync, path);
  if (Strikes(*rules_, nullptr)) return false;
  if (rules_->Find(FaultKind::kSync, path)) return false;
  return target()->SyncDir(path);
}

}  // namespace nv
