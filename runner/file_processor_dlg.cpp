/*
 * Runs one job of the core manager (encrypting, decrypting, shredding, backing up or recovering)
 * behind a progress dialog. Each constructor stores that job's inputs and delegates to the common
 * one, which sets up the tick timer; OnInitDialog fills the labels, starts the job and then the
 * timer. Each tick reads the JobStatus shared with the worker through manager_.JobOf(kind_),
 * updates times, names and percent, moves queued failures to the log window, and ends the dialog
 * once the job is stopped. Pause, resume and abort only write the job's command; the worker acts
 * on it at a check point and the ticks show the outcome.
 */
#include "runner/file_processor_dlg.h"

#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "backup/backup_job.h"
#include "core/core_manager.h"
#include "core/job.h"
#include "core/messages.h"
#include "crypt/crypto_job.h"
#include "runner/log_dlg.h"
#include "shred/shred_job.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

using namespace progress_dialog;

const char kPauseTip[] = "Pause current operation";
const char kResumeTip[] = "Resume current operation.";
const char kAbortTip[] = "Abort current operation.";

// Backup shares the encryption icon; decryption, recovery and any other kind get the decryption
// icon.
int OperationIcon(OperationKind kind) {
  switch (kind) {
    case OP_ENCRYPT:
    case OP_BACKUP:
      return skin_image::kIconEncrypt;
    case OP_SHRED:
      return skin_image::kIconShred;
    default:
      return skin_image::kIconDecrypt;
  }
}

}  // namespace

CFileProcessorDlg::CFileProcessorDlg(CCoreManager& manager, OperationKind kind, QWidget* parent)
    : CZyDialogEx(kProgressTemplate, parent), manager_(manager), kind_(kind) {
  // Modal to the window that runs it only, so the log window it fills stays
  // usable while the job runs.
  setWindowModality(Qt::WindowModal);
  timer_.setInterval(static_cast<int>(kTickMs));
  // Every tick goes through OnTimer with kTimerId, the only id it accepts.
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

CFileProcessorDlg::CFileProcessorDlg(CCoreManager& manager, bool encrypt, uint32_t id,
                                     const QString& password, QWidget* parent)
    : CFileProcessorDlg(manager, encrypt ? OP_ENCRYPT : OP_DECRYPT, parent) {
  // A crypto job works on a single id.
  ids_ = {id};
  password_ = password;
}

CFileProcessorDlg::CFileProcessorDlg(CCoreManager& manager, const std::vector<uint32_t>& ids,
                                     ShredMethod method, QWidget* parent)
    : CFileProcessorDlg(manager, OP_SHRED, parent) {
  ids_ = ids;
  method_ = method;
}

CFileProcessorDlg::CFileProcessorDlg(CCoreManager& manager, const std::vector<uint32_t>& ids,
                                     const QString& imagePath, const QString& password, QWidget* parent)
    : CFileProcessorDlg(manager, OP_BACKUP, parent) {
  ids_ = ids;
  imagePath_ = imagePath;
  password_ = password;
}

CFileProcessorDlg::CFileProcessorDlg(CCoreManager& manager, const QString& imagePath,
                                     const QString& destinationFolder, const QString& password,
                                     QWidget* parent)
    : CFileProcessorDlg(manager, OP_RECOVERY, parent) {
  imagePath_ = imagePath;
  destinationFolder_ = destinationFolder;
  password_ = password;
}

// Stops the timer so no tick reaches a half-destroyed dialog.
CFileProcessorDlg::~CFileProcessorDlg() { timer_.stop(); }

JobStatus& CFileProcessorDlg::Job() const { return manager_.JobOf(kind_); }

bool CFileProcessorDlg::OnInitDialog() {
  InitSkin(skin_image::kProgressBackground, true, QString::fromUtf8(msg::OperationTitle(kind_)));
  if (auto* caption = Item<CZyStringStatic>(kCaption)) {
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->SetText(QString::fromUtf8(msg::OperationCaption(kind_)));
  }
  icon_ = WithWhiteTransparent(LoadSkinBitmap(OperationIcon(kind_)));

  SetStaticText(kFilePath, QString());
  SetStaticText(kFileName, QString());
  SetStaticText(kPercent, QStringLiteral("0%"));
  if (auto* bar = Item<QProgressBar>(kProgressBar)) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  const QString zero = QString::fromStdString(FormatDuration(0));
  SetStaticText(kElapsed, zero);
  SetStaticText(kRemaining, zero);

  QWidget* pause = GetDlgItem(kPauseButton);
  QWidget* resume = GetDlgItem(kResumeButton);
  if (pause) pause->setToolTip(QString::fromUtf8(kPauseTip));
  if (resume) resume->setToolTip(QString::fromUtf8(kResumeTip));
  if (QWidget* abort = GetDlgItem(kAbortButton)) abort->setToolTip(QString::fromUtf8(kAbortTip));
  // Pause is moved to resume's place and resume hidden, so the two buttons share one spot. Pause
  // and Resume swap which one shows.
  if (pause && resume) {
    pause->setGeometry(resume->geometry());
    resume->hide();
  }

  // The clock is reset before the job starts, so elapsed time counts from the start.
  elapsed_ = ElapsedClock();
  StartJob();
  // Cleared just before the timer starts, so the first tick is not skipped.
  busy_ = false;
  timer_.start();
  return true;
}

void CFileProcessorDlg::StartJob() {
  // An earlier run of the same job must not be under way; the worker ends at
  // its next check point.
  AbortAndJoin(Job());
  const std::string password = password_.toStdString();
  // A refusal needs no handling here: the job stays stopped and the first
  // tick closes the dialog.
  switch (kind_) {
    case OP_SHRED:
      StartShred(manager_, ids_, method_, errors_);
      break;
    case OP_BACKUP:
      StartBackup(manager_, ids_, imagePath_.toStdString(), password, errors_);
      break;
    case OP_RECOVERY:
      StartRecovery(manager_, imagePath_.toStdString(), destinationFolder_.toStdString(), password, errors_);
      break;
    default:
      // With no ids the crypto job gets id 0.
      StartCryptoJob(manager_, ids_.empty() ? 0 : ids_.front(), kind_ == OP_ENCRYPT, password, errors_);
      break;
  }
}

void CFileProcessorDlg::OnTimer(int timerId) {
  // busy_ stops a tick from running inside another, for example when CloseRequested calls OnTimer
  // directly.
  if (timerId != kTimerId || busy_) return;
  busy_ = true;
  JobStatus& job = Job();
  const std::string current = GetCurrentFile(job);
  const double percent = job.totalPercent;
  const JobState state = job.state;
  // While paused nothing changes: the clock does not advance and failures stay queued until the
  // job runs or stops.
  if (state == JOB_PAUSED) {
    busy_ = false;
    return;
  }
  std::string name = BaseName(current);
  // When BaseName gives nothing, the whole path is shown as the name.
  if (name.empty()) name = current;

  elapsed_.Advance(kTickMs, state);
  SetStaticText(kElapsed, QString::fromStdString(FormatDuration(elapsed_.elapsedMs())));
  SetStaticText(kRemaining, QString::fromStdString(FormatDuration(elapsed_.remainingMs(percent))));
  SetStaticText(kFileName, QString::fromStdString(name));
  SetStaticText(kFilePath, QString::fromStdString(current));
  // One decimal: 42.35 shows as "42.3%" or "42.4%" depending on rounding of the double.
  SetStaticText(kPercent, QString::asprintf("%.1f%%", percent));
  if (auto* bar = Item<QProgressBar>(kProgressBar)) bar->setValue(ProgressBarPosition(percent));

  // The state was read before the queue: once it says stopped, the worker
  // has queued its last failure, so none is left behind when the dialog ends.
  DrainErrorsToLog();
  if (state == JOB_STOPPED) {
    timer_.stop();
    EndDialog(IDCANCEL);
  }
  busy_ = false;
}

void CFileProcessorDlg::DrainErrorsToLog() {
  const std::vector<FileFailure> failures = DrainErrors(*errors_);
  if (failures.empty()) return;
  // Asked afresh for every batch: the user may have closed the window since.
  CLogDlg* log = GetLogWindow(manager_);
  // The log window is brought forward only when there are failures to show.
  if (!log->isVisible()) {
    log->show();
    log->raise();
    log->activateWindow();
  }
  const QString text = QString::fromUtf8(msg::kAbnormalResult);
  for (const FileFailure& failure : failures) {
    log->AddEntry(QString::fromStdString(failure.path), text, QString::fromStdString(FailureReason(failure)));
  }
}

void CFileProcessorDlg::OnCommand(int id) {
  switch (id) {
    case kPauseButton:
      Pause();
      break;
    case kResumeButton:
      Resume();
      break;
    case kAbortButton:
      Abort();
      break;
    default:
      CZyDialogEx::OnCommand(id);
      break;
  }
}

void CFileProcessorDlg::Pause() {
  Job().command = JOB_PAUSED;
  if (QWidget* resume = GetDlgItem(kResumeButton)) resume->show();
  if (QWidget* pause = GetDlgItem(kPauseButton)) pause->hide();
}

void CFileProcessorDlg::Resume() {
  Job().command = JOB_RUNNING;
  if (QWidget* pause = GetDlgItem(kPauseButton)) pause->show();
  if (QWidget* resume = GetDlgItem(kResumeButton)) resume->hide();
}

void CFileProcessorDlg::Abort() {
  JobStatus& job = Job();
  // A pause the user asked for and the worker has not reached yet counts as
  // the user's: the question leaves it in place.
  const bool pausedHere = job.state == JOB_RUNNING && job.command == JOB_RUNNING;
  // Pauses the job while the question is open. Example: if the user paused earlier, the command is
  // already JOB_PAUSED, pausedHere is false, and answering No keeps the pause.
  if (pausedHere) job.command = JOB_PAUSED;
  if (ShowMessage(QString::fromUtf8(msg::kAbortQuestion), MI_ASK, MB_YESNO) == IDYES) {
    // The job ends at its next check point and the timer then closes the dialog.
    job.command = JOB_STOPPED;
  } else if (pausedHere) {
    // Only a pause made here is undone.
    job.command = JOB_RUNNING;
  }
}

// A stopped job gets one more tick, which drains failures and ends the dialog; a running or paused
// job is asked about as by the abort button.
void CFileProcessorDlg::CloseRequested() {
  if (Job().state == JOB_STOPPED) {
    OnTimer(kTimerId);
  } else {
    Abort();
  }
}

void CFileProcessorDlg::OnOK() { CloseRequested(); }

void CFileProcessorDlg::OnCancel() { CloseRequested(); }

void CFileProcessorDlg::OnEraseBackground(QPainter& painter) {
  CZyDialogEx::OnEraseBackground(painter);
  // Drawn after the skin background, at the top-left of the marker item.
  if (QWidget* marker = GetDlgItem(kIconMarker)) painter.drawImage(marker->geometry().topLeft(), icon_);
}

void CFileProcessorDlg::DestroyWindow() {
  // Stopped before the window goes, so no tick touches its items afterwards.
  timer_.stop();
  CZyDialogEx::DestroyWindow();
}

void CFileProcessorDlg::SetStaticText(int id, const QString& text) {
  if (auto* label = Item<CZyStringStatic>(id)) label->SetText(text);
}

}  // namespace nv
