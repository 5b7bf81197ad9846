#include "extensions/share/ShareViewController.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using Status = ShareViewController::Status;

// controller() captures this, so each controller must be used while its Recorder lives; every test
// does so within one expression. answer is what the opener reports back.
struct Recorder {
  QStringList opened;
  bool answer = true;
  ShareViewController controller() {
    return ShareViewController([this](const QString& url) {
      opened << url;
      return answer;
    });
  }
};

TEST(ShareViewControllerTest, OpensTheProgramsAddressForWebAndFeedAddressesAndRefusesEverythingElse) {
  // opened is the exact link expected at the opener, or nullptr where the address must be refused.
  struct Case {
    const char* address;
    const char* opened;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://example.org/", "feed-tidewell://https://example.org/"},
      {"http://127.0.0.1:8080/feed.xml?x=1", "feed-tidewell://http://127.0.0.1:8080/feed.xml?x=1"},
      {"feed://example.org/rss", "feed-tidewell://feed://example.org/rss"},
      {"feed:https://example.org/rss", "feed-tidewell://feed:https://example.org/rss"},
      {"  https://example.org/padded  ", "feed-tidewell://https://example.org/padded"},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(document.cookie)", nullptr},
      {"feed:javascript:alert(1)", nullptr},
      {"feed://file:///etc/passwd", nullptr},
      {"data:text/html,<script>alert(1)</script>", nullptr},
      {"ftp://example.org/feed.xml", nullptr},
      {"feed-tidewell://https://example.org/", nullptr},
      {"example.org", nullptr},
      {"https://", nullptr},
      {"https://exa mple.org/", nullptr},
      {"https://example.org/\n--sync", nullptr},
      {"--sync", nullptr},
      {"", nullptr},
  };
  for (const Case& each : cases) {
    // A fresh Recorder per case keeps each case's opened list separate.
    Recorder recorder;
    const auto outcome = recorder.controller().share({QString::fromUtf8(each.address)});
    if (each.opened) {
      EXPECT_EQ(outcome.status, Status::Shared) << each.address;
      EXPECT_EQ(recorder.opened, QStringList{QString::fromUtf8(each.opened)}) << each.address;
      EXPECT_TRUE(outcome.messages.isEmpty()) << each.address;
    } else {
      EXPECT_EQ(outcome.status, Status::Refused) << each.address;
      EXPECT_TRUE(recorder.opened.isEmpty()) << each.address;
      // Every refused single address yields exactly one message.
      ASSERT_EQ(outcome.messages.size(), 1) << each.address;
    }
  }
}

TEST(ShareViewControllerTest, SaysWhyAnAddressWasRefusedWithoutEchoingControlCharacters) {
  EXPECT_EQ(ShareViewController::refusal(QStringLiteral("file:///etc/passwd")),
            QStringLiteral("\"file:///etc/passwd\" cannot be shared: only http, https and feed addresses can "
                           "be handed to Tidewell."));
  EXPECT_EQ(ShareViewController::refusal(QStringLiteral("not a link")),
            QStringLiteral("\"not a link\" is not an address."));
  EXPECT_EQ(ShareViewController::refusal(QStringLiteral("https://")),
            QStringLiteral("\"https://\" is not a complete web or feed address."));
  // The ESC character in this address must not be echoed into the message.
  const QString withEscape = QStringLiteral("javascript:\x1b]0;title\x07");
  EXPECT_FALSE(ShareViewController::refusal(withEscape).contains(QChar(0x1b)));
  // Even with kMaximumLength characters after the prefix, the message stays under 200 characters,
  // so the quoted address must be shortened.
  const QString huge =
      QStringLiteral("https://example.org/") + QString(ShareViewController::kMaximumLength, 'a');
  EXPECT_LT(ShareViewController::refusal(huge).size(), 200);
}

TEST(ShareViewControllerTest, HandsOverTheGoodAddressesOfAMixedListAndReportsTheOthers) {
  Recorder recorder;
  const auto outcome = recorder.controller().share({QStringLiteral("https://example.org/a"),
                                                    QStringLiteral("file:///etc/passwd"),
                                                    QStringLiteral("feed://example.org/b")});
  // One refused address makes the whole status Refused. The good addresses around it are still
  // opened, in order, and only the bad one gets a message.
  EXPECT_EQ(outcome.status, Status::Refused);
  EXPECT_EQ(recorder.opened, QStringList({QStringLiteral("feed-tidewell://https://example.org/a"),
                                          QStringLiteral("feed-tidewell://feed://example.org/b")}));
  EXPECT_EQ(outcome.messages.size(), 1);

  // An empty list is a usage error, not a refusal.
  EXPECT_EQ(recorder.controller().share({}).status, Status::Usage);

  Recorder failing;
  failing.answer = false;
  // When the opener reports failure, the status is CannotOpen, outcome.opened stays empty and
  // there is one message.
  const auto unopened = failing.controller().share({QStringLiteral("https://example.org/")});
  EXPECT_EQ(unopened.status, Status::CannotOpen);
  EXPECT_TRUE(unopened.opened.isEmpty());
  EXPECT_EQ(unopened.messages.size(), 1);
}

// The program with a stand-in for xdg-open first on PATH, which writes down each
// argument it gets on a line of its own and ends with the given status.
struct ShareRun {
  // -1 marks a program that did not start or did not exit; no real exit code here equals it.
  int exitCode = -1;
  QStringList opened;
  QString errors;
};

// Each call writes the script into a new temporary folder and puts that folder first on PATH, so
// the program finds this xdg-open first. The script appends each argument as a line to the record
// file and exits with openerStatus.
ShareRun runShare(const QStringList& arguments, int openerStatus = 0) {
  const QString folder = test::makeTempFolder(QStringLiteral("opener"));
  const QString record = folder + QStringLiteral("/opened");
  QFile opener(folder + QStringLiteral("/xdg-open"));
  opener.open(QIODevice::WriteOnly);
  opener.write(
      QStringLiteral("#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '%1'; done\n"
                     "exit %2\n")
          .arg(record)
          .arg(openerStatus)
          .toUtf8());
  opener.close();
  opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QProcess share;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PATH"),
                     folder + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
  share.setProcessEnvironment(environment);
  share.start(QStringLiteral(TIDEWELL_SHARE_PROGRAM), arguments);
  ShareRun run;
  // Without a start or an exit, the run is returned with exitCode -1 and nothing read.
  if (!share.waitForStarted() || !test::waitForExit(share)) return run;
  run.exitCode = share.exitCode();
  run.errors = QString::fromUtf8(share.readAllStandardError());
  QFile opened(record);
  // A missing record file means the script never ran, and opened stays empty.
  if (opened.open(QIODevice::ReadOnly))
    run.opened = QString::fromUtf8(opened.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return run;
}

TEST(ShareProgramTest, OpensTheProgramsAddressThroughTheDesktopAndExitsWithAStatusThatSaysWhatHappened) {
  const ShareRun shared = runShare({QStringLiteral("https://example.org/")});
  EXPECT_EQ(shared.exitCode, 0);
  EXPECT_EQ(shared.opened, QStringList{QStringLiteral("feed-tidewell://https://example.org/")});

  // One argument each, untouched by any shell.
  const ShareRun quoted = runShare({QStringLiteral("https://example.org/?a=1&b=$(touch%20x);c")});
  EXPECT_EQ(quoted.exitCode, 0);
  EXPECT_EQ(quoted.opened,
            QStringList{QStringLiteral("feed-tidewell://https://example.org/?a=1&b=$(touch%20x);c")});

  for (const QString& refused :
       {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)")}) {
    const ShareRun run = runShare({refused});
    // The Status values double as the program's exit codes.
    EXPECT_EQ(run.exitCode, ShareViewController::Refused) << qPrintable(refused);
    EXPECT_TRUE(run.opened.isEmpty()) << qPrintable(refused);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("only http, https and feed addresses")))
        << qPrintable(run.errors);
  }

  const ShareRun notAnAddress = runShare({QStringLiteral("hello world")});
  EXPECT_EQ(notAnAddress.exitCode, ShareViewController::Refused);
  EXPECT_TRUE(notAnAddress.errors.contains(QStringLiteral("is not an address")))
      << qPrintable(notAnAddress.errors);

  const ShareRun nothing = runShare({});
  EXPECT_EQ(nothing.exitCode, ShareViewController::Usage);
  EXPECT_TRUE(nothing.errors.contains(QStringLiteral("usage: tidewell-share URL")))
      << qPrintable(nothing.errors);

  // An opener exit status of 3 must make the program exit with CannotOpen and say so on stderr.
  const ShareRun unopened = runShare({QStringLiteral("https://example.org/")}, 3);
  EXPECT_EQ(unopened.exitCode, ShareViewController::CannotOpen);
  EXPECT_TRUE(unopened.errors.contains(QStringLiteral("could not open Tidewell")))
      << qPrintable(unopened.errors);
}

}  // namespace
}  // namespace tidewell
