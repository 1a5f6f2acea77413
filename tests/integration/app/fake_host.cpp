/*
 * Answers the player channel from a small stream state kept in public fields, so a test can steer
 * it between calls. The constructor installs one handler on `requests`: a call is recorded, then
 * offered to `answer`, and the built-in rules reply only when that is unset or declines. callUi
 * goes the other way, over `calls`, and turns the UI's asynchronous reply into a return value by
 * waiting for it.
 */
#include "fake_host.h"

#include <memory>
#include <optional>

#include "host/player/playback_rules.h"
#include "service_control.h"

FakeHost::FakeHost()
{
    engine::MethodChannel(&requests, "velmora.radio/player", &context)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            // Recorded before `answer` runs, so requestsNamed also finds calls that a test answers
            // itself or holds back.
            received.push_back(call);
            if (answer && answer(call, result))
                return;
            if (call.method == "playStart") {
                if (!call.argument.isMap())
                    result.error("Invalid Arguments", "Expected a map of arguments");
                else if (const auto *url = call.argument.toMap().find("url"); !url || !url->isString())
                    result.error("Invalid Arguments", "Expected a URL string");
                else {
                    startStream();
                    result.success("Audio started successfully");
                }
            } else if (call.method == "playToggle") {
                // As the engine: pause a playing stream, play a paused or stopped one, and
                // leave a stalled one (or none) to the library, answering its own flag.
                if (stream == audio::Playing) {
                    stream = audio::Paused;
                    streamPlaying = false;
                } else if (stream == audio::Paused || stream == audio::Stopped) {
                    stream = audio::Playing;
                    streamPlaying = true;
                }
                // A stream that stalls after playing changes nothing above, so the answer stays
                // true; with no stream since the start it is false.
                result.success(streamPlaying);
            } else if (call.method == "playerMute") {
                muted = !muted;
                result.success(muted);
            } else if (call.method == "isPlaying") {
                result.success(answersPlaying());
            } else if (call.method == "isStreamPaused") {
                result.success(stream.has_value() && player::answersPaused(*stream));
            } else {
                result.notImplemented();
            }
        });
}

void FakeHost::startStream()
{
    stream = audio::Playing;
    streamPlaying = true;
}

bool FakeHost::answersPlaying() const
{
    return stream.has_value() && player::answersPlaying(*stream);
}

engine::MethodReply FakeHost::callUi(const char *channel, const std::string &method, const engine::Value &argument)
{
    // Shared with the reply handler, which may still run after the wait has timed out and this
    // function has returned.
    auto reply = std::make_shared<std::optional<engine::MethodReply>>();
    engine::MethodChannel(&calls, channel, &context).invokeMethod(method, argument, [reply](const engine::MethodReply &r) {
        *reply = r;
    });
    waitFor([&] { return reply->has_value(); });
    return reply->value_or(engine::MethodReply::error("timeout", "no answer"));
}

std::vector<engine::MethodCall> FakeHost::requestsNamed(const std::string &method) const
{
    std::vector<engine::MethodCall> named;
    for (const auto &call : received)
        if (call.method == method)
            named.push_back(call);
    return named;
}
