// Texts that a developer's tool pushes into the running application, to be polished and recorded as if
// dictated. A desktop backend delivers them; it admits only programs of the same user and bounds the
// size of a text.
#pragma once

#include <QString>

#include <functional>

namespace quorvel {

class InjectedTextSource {
public:
    // Longer texts are refused (a take of ten minutes transcribes to far less).
    static constexpr qsizetype maxTextLength = 64 * 1024;

    // Takes one admitted text: empty when it is taken, else why not (too many texts still being worked
    // on, say), which the sender hears.
    using Receiver = std::function<QString(const QString& text)>;

    virtual ~InjectedTextSource() = default;
    // Starts delivering every admitted text to `onText`, on the main thread; false, with the reason
    // logged, when nothing can be received.
    virtual bool listen(Receiver onText) = 0;
};

} // namespace quorvel
