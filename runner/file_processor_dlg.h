// The progress dialog: runs one operation (encrypt, decrypt, shred, back up or
// recover), shows its current file, percentage, elapsed and remaining time,
// moves the files it fails on into the operation log window, offers Pause,
// Resume and Abort, and closes itself once the job has stopped.
//
// A page builds it with one of the constructors and runs it with DoModal; the
// job starts when the dialog is initialised. Interface thread only.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/jobs.h"
#include "core/progress_math.h"
#include "core/records.h"
#include "skin/zy_dialog.h"

namespace nv {

class CCoreManager;

class CFileProcessorDlg : public CZyDialogEx {
  Q_OBJECT

 public:
  // The id of the progress timer; OnTimer ignores any other.
  static constexpr int kTimerId = 101;
  // Its period, which is also what one running tick adds to the elapsed time.
  static constexpr uint32_t kTickMs = 50;

  // Each takes the manager whose job it runs (it must outlive the dialog),
  // what the operation works on, and the parent window last.
  // Encrypts (encrypt set) or decrypts the monitored item id; the password
  // is the typed one (used to decrypt).
  CFileProcessorDlg(CCoreManager& manager, bool encrypt, uint32_t id, const QString& password,
                    QWidget* parent = nullptr);
  // Shreds the shred-list items ids with the erase method.
  CFileProcessorDlg(CCoreManager& manager, const std::vector<uint32_t>& ids, ShredMethod method,
                    QWidget* parent = nullptr);
  // Backs up the backup-list items ids into a new image at imagePath.
  CFileProcessorDlg(CCoreManager& manager, const std::vector<uint32_t>& ids, const QString& imagePath,
                    const QString& password, QWidget* parent = nullptr);
  // Restores the image at imagePath into destinationFolder.
  CFileProcessorDlg(CCoreManager& manager, const QString& imagePath, const QString& destinationFolder,
                    const QString& password, QWidget* parent = nullptr);
  ~CFileProcessorDlg() override;

  OperationKind kind() const { return kind_; }
  // The queue the job reports its failures to. The job holds it too while it
  // runs, so it outlives a dialog destroyed under a running job.
  const std::shared_ptr<ErrorQueue>& errors() const { return errors_; }
  // Time counted while the job was not paused, 50 ms per tick.
  uint32_t elapsedMs() const { return elapsed_.elapsedMs(); }

  // One tick of the progress timer, which calls it every 50 ms; tests call it
  // directly. A paused job changes nothing. Otherwise the elapsed time grows
  // by 50 ms, the file, percentage, bar and times are shown, the failures
  // queued since the last tick go to the log window (shown and raised when
  // hidden) in queue order, and a stopped job ends the dialog (IDCANCEL).
  // A tick while another runs does nothing.
  void OnTimer(int timerId);

 protected:
  // Sets up the window for the kind, waits out an earlier run of the same
  // job (asking it to stop), starts the job and the timer. A job that does
  // not start stays stopped, and the first tick closes the dialog.
  bool OnInitDialog() override;
  // Pause, Resume and Abort, besides the base's commands.
  void OnCommand(int id) override;
  // The close button, Enter and Escape never leave a job running: while it
  // runs they ask the abort question as Abort does; the dialog closes at the
  // tick that finds the job stopped.
  void OnOK() override;
  void OnCancel() override;
  // Draws the operation's icon at the icon marker, white being transparent.
  void OnEraseBackground(QPainter& painter) override;
  void DestroyWindow() override;

 private:
  CFileProcessorDlg(CCoreManager& manager, OperationKind kind, QWidget* parent);

  JobStatus& Job() const;
  void StartJob();
  void Pause();
  void Resume();
  // Pauses a running job for the question "Are you sure to abort current
  // opertion?"; Yes stops the job, No lets it go on only if the question
  // paused it (a job the user paused stays paused).
  void Abort();
  // The abort question while the job has not stopped; else the tick that
  // closes the dialog.
  void CloseRequested();
  void DrainErrorsToLog();
  void SetStaticText(int id, const QString& text);

  CCoreManager& manager_;
  OperationKind kind_;
  std::vector<uint32_t> ids_;
  ShredMethod method_ = SHRED_GUTMANN;
  QString password_;
  QString destinationFolder_;
  QString imagePath_;
  std::shared_ptr<ErrorQueue> errors_ = std::make_shared<ErrorQueue>();
  QTimer timer_;
  ElapsedClock elapsed_;
  bool busy_ = false;
  QImage icon_;
};

}  // namespace nv
