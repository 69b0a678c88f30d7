#include "crypt/crypto_job.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/file_utils.h"
#include "core/folder_chain.h"
#include "core/temp_files.h"
#include "crypt/dfc_file.h"
#include "crypt/monitor_list.h"

namespace nv {
namespace {

constexpr const char* kOtherFormMissing = "kept: its other form is missing";

// Where a file of the job lies below the job's root.
struct Place {
  std::vector<std::string> folders;
  std::string name;
};

// The name of the same file's other form: plain "f" and encrypted "f.dfc".
std::string OtherForm(const std::string& name, bool plain) {
  size_t n = std::strlen(kDfcExtension);
  if (plain) return name + kDfcExtension;
  return name.size() > n ? name.substr(0, name.size() - n) : std::string();
}

bool IsRegularFile(Dir& folder, const std::string& name) {
  EntryInfo info;
  return !name.empty() && folder.Stat(name, &info) && info.type == EntryType::kFile;
}

// Clears the read-only attribute when set, then deletes.
bool DeleteProcessedFile(Dir& folder, const std::string& name, FsError* why) {
  uint32_t attributes = 0;
  if (folder.GetAttributes(name, &attributes) && (attributes & kAttrReadOnly))
    folder.SetAttributes(name, attributes & ~static_cast<uint32_t>(kAttrReadOnly));
  return folder.DeleteFile(name, why);
}

void Keep(CryptoJob& job, const std::string& path, FILE_OPERATION_ERROR kind, const std::string& reason) {
  job.keptFiles.push_back(path);
  QueueError(job.errors, path, kind, reason);
}

// The closing pass: deletes each of paths (all of one form: plain when
// `plain`) in its folder, reached again through the chain, while its other
// form is there beside it. Each folder is flushed first, so the names of the
// outputs committed in it are on the medium before anything there goes.
void DeleteWhileOtherFormPresent(FolderChain& chain, CryptoJob& job, const std::vector<std::string>& paths,
                                 bool plain) {
  std::vector<std::string> lastFolders;
  bool first = true;
  for (const std::string& path : paths) {
    Place place;
    if (!SplitBelow(job.root, path, &place.folders, &place.name)) continue;
    FsError why = FsError::kOk;
    Dir* folder = chain.Reach(place.folders, &why);
    if (!folder) {
      Keep(job, path, FOE_NOT_FOUND, FsErrorText(why));
      continue;
    }
    if (first || place.folders != lastFolders) folder->Sync();
    first = false;
    lastFolders = place.folders;
    if (!IsRegularFile(*folder, OtherForm(place.name, plain))) {
      Keep(job, path, FOE_NOT_FOUND, kOtherFormMissing);
      continue;
    }
    if (!DeleteProcessedFile(*folder, place.name, &why)) Keep(job, path, FOE_WRITE_FAILED, FsErrorText(why));
  }
}

// Hands path to the transformer with its folder, reached through the chain
// and held by the transformer until the file is done.
void TransformOne(FolderChain& chain, DfcTransformer& transformer, CryptoJob& job, const std::string& path) {
  Place place;
  FsError why = FsError::kNotFound;
  std::shared_ptr<Dir> folder =
      SplitBelow(job.root, path, &place.folders, &place.name) ? chain.ReachShared(place.folders, &why) : nullptr;
  if (folder)
    transformer.Add(std::move(folder), place.name, path);
  else
    transformer.AddFailure(path, FOE_NOT_FOUND, why);
}

}  // namespace

void RunCryptoJob(Env* env, CryptoJob& job, unsigned workers) {
  job.keptFiles.clear();
  FsError why = FsError::kOk;
  std::unique_ptr<Dir> root = OpenChosenFolder(env, job.root, &why);
  if (!root) {
    for (const std::string& file : job.files) QueueError(job.errors, file, FOE_NOT_FOUND, why);
    return;
  }
  SweepStaleTemps(*root);
  FolderChain chain(std::move(root));
  chain.onOpen = [](Dir& folder) { SweepStaleTemps(folder); };
  {
    DfcTransformer transformer(job, job.encrypt, workers);
    for (const std::string& file : job.files) {
      TransformOne(chain, transformer, job, file);
      if (job.command == JOB_STOPPED || transformer.aborted()) break;
    }
    transformer.Finish();
  }
  chain.onOpen = nullptr;
  if (job.command != JOB_STOPPED) {
    DeleteWhileOtherFormPresent(chain, job, job.doneSources, job.encrypt);
    job.doneSources.clear();
  } else {
    DeleteWhileOtherFormPresent(chain, job, job.doneOutputs, !job.encrypt);
    job.doneOutputs.clear();
  }
}

bool StartCryptoJob(CCoreManager& manager, uint32_t id, bool encrypt, const std::string& password,
                    std::shared_ptr<ErrorQueue> errors, StartRefusal* why) {
  auto refuse = [why](StartRefusal reason) {
    if (why) *why = reason;
    return false;
  };
  if (why) *why = StartRefusal::kNone;
  CryptoJob& job = manager.cryptoJob;
  if (job.state != JOB_STOPPED) return refuse(StartRefusal::kBusy);
  JoinWorker(job);  // the last run's worker may still be on its way out
  std::string itemPath, path, key;
  {
    ReadAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
    auto it = items->find(id);
    if (it != items->end()) {
      const MonitorFileInfo& info = *it->second;
      itemPath = info.path;
      path = encrypt || info.isFolder ? info.path : info.path + kDfcExtension;
      key = encrypt ? StoredPassword(info) : ToAnsi(password);
    }
  }
  if (path.empty()) return refuse(StartRefusal::kNothingToDo);
  if (key.size() > kPasswordFieldSize) return refuse(StartRefusal::kPasswordRefused);
  // The archive may have been edited by hand: the guard is asked again here.
  Env* env = manager.env();
  if (!IsAllowedItem(env, manager.folders(), itemPath)) return refuse(StartRefusal::kProtected);

  job.encrypt = encrypt;
  job.reserved = 0;
  job.compressionSetting = 0;
  job.password.fill(0);
  std::memcpy(job.password.data(), key.data(), key.size());
  job.passwordLength = static_cast<uint32_t>(key.size());
  job.totalPercent = 0.0;
  job.filePercent = 0.0;
  job.files.clear();
  uint64_t total = 0;
  Enumerate(env, path, &job.files, encrypt ? nullptr : kDfcExtension, true, &total, false);
  job.totalBytes = total;
  if (job.files.empty()) return refuse(StartRefusal::kNothingToDo);
  EntryInfo info;
  job.root = env->Stat(path, &info) && info.type == EntryType::kDirectory ? path : ParentPath(path);

  job.doneBytes = 0;
  SetCurrentFile(job, "");
  job.doneSources.clear();
  job.doneOutputs.clear();
  job.keptFiles.clear();
  job.errors = std::move(errors);
  if (!LaunchWorker(job, [env, &job] { RunCryptoJob(env, job); })) {
    job.errors.reset();
    return refuse(StartRefusal::kNoThread);
  }
  return true;
}

}  // namespace nv
