// The application's test build, quorvel-tiny-speech: the same program, whose speech model is the speech
// runtime's tiny fixture (its sizes and sums), downloaded from the address in QV_TEST_SPEECH_MODEL_URL
// (a test's own server). The shipped program knows neither.
#include "TinySpeechModel.h"
#include "quorvel/app/RunApplication.h"

int main(int argc, char** argv) {
    quorvel::SystemServicesOptions options;
    options.speechModelSource = quorvel::test::tinySpeechModel();
    options.speechModelSource->baseUrl = QUrl(qEnvironmentVariable("QV_TEST_SPEECH_MODEL_URL"));
    return quorvel::runApplication(argc, argv, std::move(options));
}
