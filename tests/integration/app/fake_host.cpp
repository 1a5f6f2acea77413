#include "fake_host.h"

#include <memory>
#include <optional>

#include "service_control.h"

FakeHost::FakeHost()
{
    engine::MethodChannel(&requests, "velmora.radio/player", &context)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            received.push_back(call);
            if (answer && answer(call, result))
                return;
            if (call.method == "playStart") {
                if (!call.argument.isMap())
                    result.error("Invalid Arguments", "Expected a map of arguments");
                else if (const auto *url = call.argument.toMap().find("url"); !url || !url->isString())
                    result.error("Invalid Arguments", "Expected a URL string");
                else {
                    playing = true; // as the engine does: the new stream plays
                    result.success("Audio started successfully");
                }
            } else if (call.method == "playToggle") {
                playing = !playing;
                result.success(playing);
            } else if (call.method == "playerMute") {
                muted = !muted;
                result.success(muted);
            } else if (call.method == "isPlaying") {
                result.success(playing);
            } else {
                result.notImplemented();
            }
        });
}

engine::MethodReply FakeHost::callUi(const char *channel, const std::string &method, const engine::Value &argument)
{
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
