#include "quorvel/core/audio/AudioFileLoader.h"

using namespace Qt::StringLiterals;

namespace quorvel {

QString AudioFileLoaderError::description() const {
    switch (kind) {
    case Kind::openFailed:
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

} // namespace quorvel
