/*
 * Keeps the list box in step with the wall store and passes the user's choices on. A save or a
 * selection only emits a signal with the name, while a deletion goes straight to the store. The
 * list starts empty until ShowTexts fills it, which has to come before TakeLast for the last wall
 * to be selected.
 */
#include "device/live_wall_group.h"

#include <QComboBox>
#include <QGridLayout>
#include <QInputDialog>
#include <QPushButton>

#include "app/services/app_texts.h"

LiveWallGroup::LiveWallGroup(const std::string& settingsFile, QWidget* parent)
    : QGroupBox(parent), m_walls(settingsFile) {
  setObjectName("walls");
  setStyleSheet("QGroupBox { color: rgb(180, 180, 180); }");
  auto* walls = new QGridLayout(this);
  m_list = new QComboBox(this);
  m_list->setObjectName("wallList");
  m_save = new QPushButton(this);
  m_save->setObjectName("wallSave");
  m_delete = new QPushButton(this);
  m_delete->setObjectName("wallDelete");
  walls->addWidget(m_list, 0, 0, 1, 2);
  walls->addWidget(m_save, 1, 0);
  walls->addWidget(m_delete, 1, 1);
  connect(m_save, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, AppText(Text::WallsGroup), AppText(Text::WallNamePrompt),
                                               QLineEdit::Normal, m_list->currentText(), &ok);
    if (ok) emit saveAsked(name.trimmed().toStdString());
  });
  connect(m_delete, &QPushButton::clicked, this, [this] {
    if (m_list->currentIndex() < 0) return;
    m_walls.Remove(m_list->currentText().toStdString());
    Fill();
  });
  // QComboBox emits activated only for a choice by the user, so the selections made in Fill, Keep
  // and TakeLast do not emit chosen.
  connect(m_list, &QComboBox::activated, this, [this](int index) { emit chosen(m_list->itemText(index).toStdString()); });
}

void LiveWallGroup::ShowTexts() {
  setTitle(AppText(Text::WallsGroup));
  m_save->setText(AppText(Text::WallSave));
  m_delete->setText(AppText(Text::WallDelete));
  Fill();
}

bool LiveWallGroup::Keep(const LiveWall& wall) {
  // The wall is written first, so the last-used name is not moved to a wall whose own write
  // failed.
  if (!m_walls.Save(wall) || !m_walls.SetLast(wall.name)) {
    // The message carries the store's error for a valid name, and the refused name itself
    // otherwise.
    ShowAppMessage(AppText(Text::WallNotSaved)
                       .arg(QString::fromStdString(IsWallName(wall.name) ? m_walls.Error() : wall.name)),
                   MB_ICONHAND);
    return false;
  }
  Fill();
  m_list->setCurrentText(QString::fromStdString(wall.name));
  return true;
}

bool LiveWallGroup::Take(const std::string& name, LiveWall& wall) {
  if (!m_walls.Load(name, wall)) return false;
  m_walls.SetLast(name);
  return true;
}

bool LiveWallGroup::TakeLast(LiveWall& wall) {
  const std::string last = m_walls.Last();
  if (last.empty() || !m_walls.Load(last, wall)) return false;
  m_list->setCurrentText(QString::fromStdString(last));
  return true;
}

// Clearing drops the selection and the first item added becomes current, so the old text is looked
// up again. For a wall just deleted findText gives -1, which leaves nothing selected.
void LiveWallGroup::Fill() {
  const QString current = m_list->currentText();
  m_list->clear();
  for (const std::string& name : m_walls.Names()) m_list->addItem(QString::fromStdString(name));
  m_list->setCurrentIndex(m_list->findText(current));
}
