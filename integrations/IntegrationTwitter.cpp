/*
 * Gives the Twitter share service one process-wide instance, created on first use and never
 * destroyed, along with its fixed description text.
 */
#include "integrations/IntegrationTwitter.h"

namespace tidewell {

IntegrationTwitter& IntegrationTwitter::shared() {
  static IntegrationTwitter* instance = new IntegrationTwitter();
  return *instance;
}

QString IntegrationTwitter::summary() const {
  return QStringLiteral(
      "Twitter is where the conversation about what happens in the world unfolds first. News, "
      "entertainment, sports, politics and everyday interests are talked about there as they happen.");
}

}  // namespace tidewell
