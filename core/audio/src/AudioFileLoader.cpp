/*
 * Words an audio file failure for the user: one function maps an error kind to a sentence, the
 * other phrases a length limit.
 */
#include "quorvel/core/audio/AudioFileLoader.h"

using namespace Qt::StringLiterals;

namespace quorvel {

QString AudioFileLoaderError::description() const {
    switch (kind) {
    case Kind::openFailed:
        // Only the open and read failures append `detail`; the other kinds ignore it.
        return u"Couldn't open audio file: "_s + detail;
    case Kind::readFailed:
        return u"Couldn't read audio file: "_s + detail;
    case Kind::convertFailed:
        return u"Couldn't convert audio to 16 kHz mono."_s;
    case Kind::stopped:
        return u"Stopped before the end of the file."_s;
    }
    return {};
}

QString AudioFileLoader::longerThan(std::chrono::seconds limit) {
    // In the largest whole unit: "10 hours", "1 minute", "90 seconds".
    const auto count = limit.count();
    // The hour test comes first, so 5400 s fails it and reads "90 minutes", while 0 reads "0
    // hours".
    const QString span = count % 3600 == 0 ? (count == 3600 ? u"1 hour"_s : u"%1 hours"_s.arg(count / 3600))
                         : count % 60 == 0 ? (count == 60 ? u"1 minute"_s : u"%1 minutes"_s.arg(count / 60))
                                           : (count == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(count));
    return u"it's longer than %1, the longest a file can be"_s.arg(span);
}

} // namespace quorvel
