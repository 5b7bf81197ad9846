#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <mutex>

namespace tidewell::e2e {

// The keyring of a first login: gnome-keyring on the test's session bus with no
// keyring yet, so the first secret stored makes it ask for the password of a new
// one. It asks through the desktop's system prompter, whose bus name this takes:
// the question is held, as by a person who has not answered the keyring's window
// yet, until the case releases it.
class HeldKeyringPrompt : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")

 public:
  HeldKeyringPrompt();
  ~HeldKeyringPrompt() override;

  // Takes the prompter's name and starts the keyring daemon; false with the reason.
  bool start(QString& failure);
  // Whether the keyring has begun to ask.
  bool asked() const { return asked_; }
  // Ends the question as a person who closes the keyring's window.
  void release();

 public slots:
  // The prompter's side of the desktop's prompt protocol: the keyring begins a
  // prompt, asks it, and stops it.
  void BeginPrompting(const QDBusObjectPath& callback);
  void PerformPrompt(const QDBusObjectPath& callback, const QString& type, const QVariantMap& properties,
                     const QString& exchange);
  void StopPrompting(const QDBusObjectPath& callback);

 private:
  // The prompter answers on a thread of its own: a window that waits for the
  // keyring must still find it there, not behind itself.
  QThread thread_;
  std::atomic<bool> asked_ = false;
  std::mutex mutex_;
  QString keyring_;
  QString callback_;
};

}  // namespace tidewell::e2e
