/*
 * Supplies the working defaults for the article pane's services. The two store writers each open a
 * fresh background context, change the item on that context's queue, save, and post `done` to the
 * application object's thread. The read-later list wraps the shared Pocket and Instapaper
 * integrations. Credentials come from the secret store, and links go to the desktop's handler.
 */
#include "reader/ArticlePaneServices.h"

#include <QCoreApplication>

#include <memory>

#include "integrations/IntegrationInstapaper.h"
#include "integrations/IntegrationPocket.h"
#include "platform/desktop/Workspace.h"
#include "platform/net/ProtectionSpace.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/secrets/SecretStore.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

namespace tidewell {

ArticlePaneServices ArticlePaneServices::defaults() {
  ArticlePaneServices services;
  services.updateItemReader = [](const ObjectID& id, const std::optional<QString>& reader,
                                 const std::optional<QString>& poster, qint64 engine,
                                 std::function<void()> done) {
    // Written in a context of its own, never in the view context, so the
    // view context is left without unsaved changes; it merges the save.
    std::shared_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().newBackgroundContext();
    // The block holds its own reference to the context, so the context stays alive until the block
    // has run.
    context->perform([context, id, reader, poster, engine, done] {
      // When the id names no Item in this context, nothing is saved, but `done` is still posted.
      if (auto* item = qobject_cast<Item*>(context->existingObject(id))) {
        item->setReader(reader);
        item->setEngine(engine);
        // A missing or empty poster leaves the stored poster as it is.
        if (poster && !poster->isEmpty()) item->setPoster(poster);
        // A missing or non-negative sync value is reset to 0; a negative one is kept.
        if (item->sync().value_or(0) >= 0) item->setSync(0);
        context->save();
      }
      // The queued call lands on the application object's thread, so `done` runs later from its
      // event loop and never inside this block.
      if (done) QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
    });
  };
  services.updateItemPoster = [](const ObjectID& id, const QString& poster, std::function<void()> done) {
    std::shared_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().newBackgroundContext();
    context->perform([context, id, poster, done] {
      if (auto* item = qobject_cast<Item*>(context->existingObject(id))) {
        // The row as it is now, not a copy taken when the picture was asked for.
        const QString old = item->poster().value_or(QString());
        item->setPoster(poster);
        // With no earlier poster there is nothing to rewrite. Otherwise, each occurrence of the
        // old address in content and reader becomes the new one: old "a.jpg" and new "b.jpg" turn
        // every "a.jpg" into "b.jpg".
        if (!old.isEmpty()) {
          if (auto content = item->content()) item->setContent(content->replace(old, poster));
          if (auto reader = item->reader()) item->setReader(reader->replace(old, poster));
        }
        context->save();
      }
      if (done) QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
    });
  };
  services.readLaterDestinations = [] {
    std::vector<ReadLaterDestination> destinations;
    for (ReadLaterIntegration* service : std::initializer_list<ReadLaterIntegration*>{
             &IntegrationPocket::shared(), &IntegrationInstapaper::shared()}) {
      // Skips a service the user hid or one without a token.
      if (service->hidden() || !service->token()) continue;
      destinations.push_back(
          {service->title(), service->icon(), [service](const QUrl& link, ReadLaterDestination::Reply reply) {
             service->uploadWithUrl(
                 link, [reply](const std::optional<Error>& error, const std::optional<QString>& title) {
                   // Hands on only the failure converted to an UploadFailure plus the title; an
                   // error-free upload replies with no failure.
                   reply(error ? std::optional(ReadLaterIntegration::uploadFailure(*error)) : std::nullopt,
                         title);
                 });
           }});
    }
    return destinations;
  };
  services.credentialFor = [](const QUrl& page, const QString& realm) -> std::optional<HttpCredential> {
    ProtectionSpace space = ProtectionSpace::forUrl(page);
    // An address with no host has no protection space, so the secret store is not asked.
    if (space.host.isEmpty()) return std::nullopt;
    space.realm = realm;
    return SecretStore::shared().defaultCredential(space);
  };
  // The default ignores the call.
  services.markRead = [](const ObjectID&) {};
  // The background flag is ignored by the default.
  services.openInBrowser = [](const QUrl& url, bool) { Workspace::openUrl(url); };
  return services;
}

}  // namespace tidewell
