// The live record's parts, one file each: the speech model, the polish tiers and the try-out share the
// parts and a context that ends their subscriptions.
#pragma once

#include "quorvel/core/onboarding/LiveOnboardingEngine.h"

#include <QObject>

#include <memory>
#include <vector>

namespace quorvel::live {

// Connections that end together (a later call of the same operation replaces them).
class Subscriptions {
public:
    Subscriptions() = default;
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;
    ~Subscriptions() { drop(); }
    void add(QMetaObject::Connection connection) { list_.push_back(std::move(connection)); }
    void drop() {
        for (const auto& connection : list_)
            QObject::disconnect(connection);
        list_.clear();
    }

private:
    std::vector<QMetaObject::Connection> list_;
};

// What every operation of one record shares; owned by the record's operations together.
struct Context {
    explicit Context(LiveOnboardingParts p) : parts(std::move(p)) {}
    LiveOnboardingParts parts;
    QObject anchor; // callbacks are dropped with it
    Subscriptions speech;
    Subscriptions tiers;
};

void startSpeechDownload(const std::shared_ptr<Context>& context, OnboardingEngine::ProgressCallback progress,
                         OnboardingEngine::ResultCallback completion);
void fetchManifest(const std::shared_ptr<Context>& context, OnboardingEngine::ManifestCallback done);
void startTierDownloads(const std::shared_ptr<Context>& context, const QStringList& tiers,
                        OnboardingEngine::TierCallback onProgress);
void startTryRecording(const std::shared_ptr<Context>& context);
void stopTryRecording(const std::shared_ptr<Context>& context, OnboardingEngine::OutcomeCallback outcome);

inline constexpr double mebibyte = 1048576.0;

} // namespace quorvel::live
