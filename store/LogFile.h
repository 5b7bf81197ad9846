#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace tidewell {

// One log file as the log pane lists it. The files of today and yesterday
// start out ticked for sending. (The pane shows the file's icon itself.)
class LogFile {
 public:
  LogFile(const QUrl& url, const QDateTime& created, qint64 size, const QDate& today = QDate::currentDate());

  QString name() const { return name_; }
  QUrl url() const { return url_; }
  QDateTime created() const { return created_; }
  qint64 size() const { return size_; }
  bool selected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }

 private:
  QString name_;
  QUrl url_;
  QDateTime created_;
  qint64 size_ = 0;
  bool selected_ = false;
};

}  // namespace tidewell
