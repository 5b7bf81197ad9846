#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace tidewell::test {

// One request as the loopback server received it.
struct LoopbackHttpRequest {
  QByteArray method;
  QByteArray target;  // path and query, as sent
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  QString path() const {
    const qsizetype query = target.indexOf('?');
    return QString::fromUtf8(query < 0 ? target : target.left(query));
  }

  bool hasHeader(const QByteArray& name) const {
    for (const auto& header : headers) {
      if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  }

  // The field's value, its name compared without regard to case; empty when absent.
  QByteArray header(const QByteArray& name) const {
    for (const auto& header : headers) {
      if (header.first.compare(name, Qt::CaseInsensitive) == 0) return header.second;
    }
    return {};
  }
};

}  // namespace tidewell::test
