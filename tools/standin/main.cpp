// tarnwick-standin: the service's backend and hosted peers on loopback.
//   tarnwick-standin [--port N] [--state FILE] [--project-id ID]
//                    [--app-check-debug-token SECRET]... [--exit-with-parent]
// Prints one line "tarnwick-standin listening on http://127.0.0.1:<port>"
// on standard output once it accepts connections; everything else goes to
// standard error. Stops on SIGINT, SIGTERM or POST /__standin/shutdown.
#include "framework/Standin.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <thread>

namespace {

bool exitWithParent = false;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tarnwick-standin: " << problem << "\n"
              << "usage: tarnwick-standin [--port N] [--state FILE] [--project-id ID] "
                 "[--app-check-debug-token SECRET]... [--exit-with-parent]\n";
    std::exit(2);
}

tw::standin::Options parse(int argc, char** argv) {
    tw::standin::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--port") {
            const std::string text = value();
            try {
                std::size_t used = 0;
                options.port = std::stoi(text, &used);
                if (used != text.size() || options.port < 0 || options.port > 65535) throw std::out_of_range(text);
            } catch (const std::exception&) {
                usage("--port takes a number from 0 to 65535");
            }
        } else if (arg == "--state") {
            options.stateFile = value();
        } else if (arg == "--project-id") {
            options.projectId = value();
        } else if (arg == "--app-check-debug-token") {
            options.appCheckDebugTokens.push_back(value());
        } else if (arg == "--exit-with-parent") {
            exitWithParent = true;
        } else {
            usage("unknown argument " + arg);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const tw::standin::Options options = parse(argc, argv);

    // Signals are taken by one thread with sigwait, so stopping never runs
    // inside a signal handler; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // A test that crashes must not leave its stand-in running.
    if (exitWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) return 0;
    }

    try {
        tw::standin::Standin standin(options);
        const int port = standin.start();
        std::thread([&standin, signals] {
            int received = 0;
            sigwait(&signals, &received);
            standin.stop();
        }).detach();
        std::cout << "tarnwick-standin listening on http://" << options.host << ":" << port << std::endl;
        standin.run();
        std::cerr << "tarnwick-standin: stopped\n";
    } catch (const std::exception& e) {
        std::cerr << "tarnwick-standin: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
