/*
 * Drives one engine merge at a time from a form of controls. The constructor builds the controls
 * and a timer that is not yet running; OnStart checks the input, hands the job to the engine and
 * starts the timer; OnPoll reads the progress and, like OnCancel, ends the run through Finish.
 * m_running separates the two states: OnStart sets it, Finish clears it, and it decides whether
 * Cancel stops the job or closes the dialog. RunMergeDialog queries the recording and shows the
 * dialog modally, and InstallMergeMenuEntry leads there from the file list's context menu.
 */
#include "extra/merge_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/services/app_texts.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/file_list_menu.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "platform/job_files.h"

namespace {

constexpr int POLL_MS = 200;
// Upper limit of both span boxes when the recording's length is unknown: 86400 seconds, one day.
constexpr int MAX_SPAN_SEC = 24 * 3600;

// Hands the widget back with its own type, so that a control is created, named and stored in one
// expression.
template <typename Widget>
Widget* Named(Widget* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

MergeDialog::MergeDialog(CLumo_Decode* engine, const QString& source, int channelMask, int durationSec,
                         const QString& folder, TextLookup text, QWidget* parent)
    : QDialog(parent), m_engine(engine), m_source(source), m_text(std::move(text)), m_present(channelMask) {
  setWindowTitle(Text(MERGE_TEXT_TITLE));
  auto* form = new QFormLayout;
  // Each Init method must run before the rows that use its widgets, whose pointers are null until
  // then. The widgets start without a parent and become children of the dialog through the layout
  // installed on it below.
  InitChannels(channelMask);
  auto* channelRow = new QHBoxLayout;
  for (QCheckBox* box : m_channels) channelRow->addWidget(box);
  form->addRow(Text(MERGE_TEXT_CHANNELS), channelRow);
  form->addRow(Text(MERGE_TEXT_SOUND), m_sound);
  InitSpan(durationSec);
  form->addRow(Text(MERGE_TEXT_FROM), m_from);
  form->addRow(Text(MERGE_TEXT_TO), m_to);
  InitOutput(folder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(m_folder, 1);
  folderRow->addWidget(m_browse);
  form->addRow(Text(MERGE_TEXT_FOLDER), folderRow);
  form->addRow(Text(MERGE_TEXT_FORMAT), m_format);

  m_progress = Named(new QProgressBar, "progress");
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_status = Named(new QLabel, "status");
  m_status->setWordWrap(true);
  m_start = Named(new QPushButton(Text(MERGE_TEXT_START)), "start");
  m_cancel = Named(new QPushButton(Text(MERGE_TEXT_CLOSE)), "cancel");
  m_start->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_start);
  buttons->addWidget(m_cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_progress);
  layout->addWidget(m_status);
  layout->addLayout(buttons);

  m_poll = new QTimer(this);
  m_poll->setInterval(POLL_MS);
  connect(m_poll, &QTimer::timeout, this, &MergeDialog::OnPoll);
  connect(m_start, &QPushButton::clicked, this, &MergeDialog::OnStart);
  connect(m_cancel, &QPushButton::clicked, this, &MergeDialog::OnCancel);
  connect(m_browse, &QPushButton::clicked, this, &MergeDialog::OnBrowse);
}

MergeDialog::~MergeDialog() {
  // The job runs on the engine's thread and does not end with the dialog, so it is stopped here;
  // the engine must still exist at this point.
  if (m_running) m_engine->StopMerge();
}

void MergeDialog::InitChannels(int channelMask) {
  m_sound = Named(new QComboBox, "sound");
  m_sound->addItem(Text(MERGE_TEXT_NO_SOUND), -1);
  // Sound can come from any of eight channels, but only the first four have a picture check box.
  // With mask 0x21 only the box of channel 1 is enabled, while the sound list holds "no sound", 1
  // and 6 with the data -1, 0 and 5.
  for (int channel = 0; channel < 8; ++channel) {
    const bool present = channelMask >> channel & 1;
    if (channel < 4) {
      m_channels[channel] =
          Named(new QCheckBox(Text(MERGE_TEXT_CHANNEL_N).arg(channel + 1)), QString("channel%1").arg(channel + 1));
      m_channels[channel]->setEnabled(present);
      m_channels[channel]->setChecked(present);
    }
    if (present) m_sound->addItem(Text(MERGE_TEXT_CHANNEL_N).arg(channel + 1), channel);
  }
  // Index 0 is the entry without sound, so index 1, if there is one, is the first channel present.
  m_sound->setCurrentIndex(m_sound->count() > 1 ? 1 : 0);
}

void MergeDialog::InitSpan(int durationSec) {
  const int limit = durationSec > 0 ? durationSec : MAX_SPAN_SEC;
  m_from = Named(new QSpinBox, "from");
  m_to = Named(new QSpinBox, "to");
  m_from->setRange(0, limit);
  m_to->setRange(0, limit);
  m_to->setValue(0);  // 0: to the end
}

void MergeDialog::InitOutput(const QString& folder) {
  m_folder = Named(new QLineEdit(folder), "folder");
  m_browse = Named(new QPushButton(Text(MERGE_TEXT_BROWSE)), "browse");
  m_format = Named(new QComboBox, "format");
  m_format->addItem(Text(MERGE_TEXT_FORMAT_RECORDER), QStringLiteral(".264"));
  m_format->addItem(Text(MERGE_TEXT_FORMAT_MP4), QStringLiteral(".mp4"));
}

QString MergeDialog::Text(int id) const { return m_text ? m_text(id) : QString(); }

QString MergeDialog::FreeOutputPath() const {
  const QDir folder(m_folder->text());
  // Only the last suffix is dropped: "cam.01.264" gives "cam.01_merge".
  const QString base = QFileInfo(m_source).completeBaseName() + QStringLiteral("_merge");
  const QString extension = m_format->currentData().toString();
  QString path = folder.filePath(base + extension);
  // A name also counts as taken when only its ".part" file exists, so a leftover of that name is
  // not chosen again. Numbering starts at 2, the plain name being the first.
  for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".part")); ++n)
    path = folder.filePath(base + QStringLiteral("_%1").arg(n) + extension);
  return path;
}

void MergeDialog::OnBrowse() {
  const QString chosen = QFileDialog::getExistingDirectory(this, Text(MERGE_TEXT_FOLDER), m_folder->text());
  if (!chosen.isEmpty()) m_folder->setText(chosen);
}

void MergeDialog::OnStart() {
  // The Start button is disabled during a run, but this is a public slot that other code can call
  // directly.
  if (m_running) return;
  int mask = 0;
  for (int channel = 0; channel < 4; ++channel)
    if ((m_present >> channel & 1) && m_channels[channel]->isChecked()) mask |= 1 << channel;
  if (!mask) {
    m_status->setText(Text(MERGE_TEXT_NO_CHANNEL));
    return;
  }
  // A To of 0 stands for the end and is exempt from the order check; 10 to 10 is refused as an
  // empty span.
  if (m_to->value() != 0 && m_to->value() <= m_from->value()) {
    m_status->setText(Text(MERGE_TEXT_BAD_SPAN));
    return;
  }
  if (m_folder->text().isEmpty() || !QFileInfo(m_folder->text()).isDir()) {
    m_status->setText(Text(MERGE_TEXT_NO_FOLDER));
    return;
  }
  // Fixed once for the whole run: Finish derives the partial name from it, and a second
  // FreeOutputPath call could return a different name once files exist.
  m_output = FreeOutputPath();
  // Seconds become microseconds in 64 bits, widened before the multiplication because an int would
  // overflow from 2148 seconds on. The engine takes each time as a low and a high half: 5000 s is
  // 5000000000, passed as 705032704 and 1.
  const uint64_t start = static_cast<uint64_t>(m_from->value()) * 1000000;
  const uint64_t end = static_cast<uint64_t>(m_to->value()) * 1000000;
  // Kept in locals so that the constData pointers stay valid for the whole StartMerge call.
  const QByteArray destination = QFile::encodeName(m_output), source = QFile::encodeName(m_source);
  m_engine->StartMerge(destination.constData(), source.constData(), mask, m_sound->currentData().toInt(),
                       static_cast<uint32_t>(start), static_cast<uint32_t>(start >> 32), static_cast<uint32_t>(end),
                       static_cast<uint32_t>(end >> 32));
  m_running = true;
  SetEditable(false);
  m_progress->setValue(0);
  m_status->setText(Text(MERGE_TEXT_RUNNING).arg(QDir::toNativeSeparators(m_output)));
  m_cancel->setText(Text(MERGE_TEXT_CANCEL));
  m_poll->start();
}

void MergeDialog::OnPoll() {
  const float progress = m_engine->GetMergeProgress();
  // A negative value means failure and 100 or more means completion; anything between is truncated
  // for the bar, so 99.7 shows as 99. The texts go to Finish with %1 still open, since the file
  // name depends on how the job ended.
  if (progress < 0) {
    Finish(Text(MERGE_TEXT_FAILED));
  } else if (progress >= 100) {
    m_progress->setValue(100);
    Finish(Text(MERGE_TEXT_DONE));
  } else {
    m_progress->setValue(static_cast<int>(progress));
  }
}

void MergeDialog::OnCancel() {
  if (!m_running) {
    // The base class is named on purpose: the dialog's own reject() calls OnCancel, so an
    // unqualified call would recurse without end. During a run the first Cancel only stops the job
    // and leaves the dialog open, with the button reading Close again.
    QDialog::reject();
    return;
  }
  Finish(Text(MERGE_TEXT_STOPPED));
}

void MergeDialog::reject() { OnCancel(); }

void MergeDialog::Finish(const QString& status) {
  m_poll->stop();
  // A merge that does not complete keeps what it wrote under the partial name, free now.
  const QString partial = QFile::decodeName(PartialPath(QFile::encodeName(m_output).toStdString()).c_str());
  m_engine->StopMerge();  // joins the job's thread: the output is closed once this returns
  m_running = false;
  SetEditable(true);
  // Read after the join, when no job thread is left to move it. It picks the name shown: the final
  // file if the merge got to 100, else the partial one.
  const bool complete = m_engine->GetMergeProgress() >= 100;
  m_status->setText(status.arg(QDir::toNativeSeparators(complete ? m_output : partial)));
  m_cancel->setText(Text(MERGE_TEXT_CLOSE));
}

// Channels the recording lacks stay disabled even when editing is allowed again. The cancel button
// is left out because it has to work in both states.
void MergeDialog::SetEditable(bool editable) {
  for (int channel = 0; channel < 4; ++channel) m_channels[channel]->setEnabled(editable && (m_present >> channel & 1));
  m_sound->setEnabled(editable);
  m_from->setEnabled(editable);
  m_to->setEnabled(editable);
  m_folder->setEnabled(editable);
  m_browse->setEnabled(editable);
  m_format->setEnabled(editable);
  m_start->setEnabled(editable);
}

void RunMergeDialog(CLumo_Decode& engine, const QString& path, const QString& folder, QWidget* parent) {
  FileInfo info{};
  const QByteArray name = QFile::encodeName(path);
  const int queried = engine.QueryFileInfo(name.constData(), &info);
  // When the query fails, the dialog still opens with mask 0 and length 0: no box can be ticked,
  // Start answers with the no-channel text, and the span limit falls back to a day.
  const int channels = queried == 0 ? info.channelMask : 0;
  MergeDialog dialog(
      &engine, path, channels, queried == 0 ? info.durationSec : 0, folder,
      [](int id) { return AppText(static_cast<Text>(id)); }, parent);
  dialog.exec();
}

void InstallMergeMenuEntry(MainWindow& window) {
  QObject::connect(&window.Playback().Menu(), &FileListMenu::contextMenuAboutToShow, &window,
                   [&window](QMenu* menu, int row) {
                     const QString path = window.Playback().Files().PathOfRow(row);
                     if (path.isEmpty() || !window.Engine()) return;
                     // The path is captured by value because the action fires after this handler
                     // has returned and its local is gone.
                     menu->addAction(AppText(static_cast<Text>(MERGE_TEXT_MENU)), &window, [&window, path] {
                       RunMergeDialog(*window.Engine(), path, QString::fromStdString(window.Folders().videoPath),
                                      &window);
                     });
                   });
}
