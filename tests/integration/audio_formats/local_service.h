#pragma once

// The local radio service for the stream-format suites: the session's own (scripts/test-session
// exports its addresses) or, where none runs (the sanitizer trees' bare ctest), one started
// through scripts/radio-service on free ports for the suite and stopped after it.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

class LocalService {
public:
    using Json = nlohmann::json;

    // Starts or finds the service; false (with why()) when neither works.
    bool start();
    void stop();
    const std::string &why() const { return m_why; }

    const std::string &icecast() const { return m_icecast; } // "http://127.0.0.1:PORT"
    const std::string &player() const { return m_player; }

    // POST /overrides on the control interface (an answer shaped for one path of a host);
    // DELETE /overrides.
    bool override(const Json &answer);
    void clearOverrides();
    // The player host's logged requests for a path.
    Json requests(const std::string &path);
    // The body of a GET on the player host ("" when it fails).
    std::string playerGet(const std::string &path);

private:
    Json call(const std::string &method, const std::string &path, const Json &body = nullptr);

    std::string m_control;
    std::string m_icecast;
    std::string m_player;
    std::string m_script;
    std::string m_state; // the folder of a service this object started, else ""
    std::string m_why;
};

// A suite's share of the service: started (or found) once before the suite's first case and
// stopped after its last; a suite whose service did not start has its reason in s_failure.
template <typename Base = ::testing::Test>
class WithLocalService : public Base {
public:
    static void SetUpTestSuite()
    {
        s_service = new LocalService;
        if (!s_service->start())
            s_failure = s_service->why();
    }
    static void TearDownTestSuite()
    {
        s_service->stop();
        delete s_service;
        s_service = nullptr;
    }

protected:
    static inline LocalService *s_service = nullptr;
    static inline std::string s_failure;
};
