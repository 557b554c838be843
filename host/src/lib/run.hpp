#pragma once

#include "quill/framework/app.hpp"

#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill {

/// What `run` depends on, replaceable in tests.
struct RunOptions {
  using CreateThread = std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>;

  std::vector<std::string> args; // the command line, program path first
  CreateThread create_thread = ::pthread_create;
  std::function<fw::Result<fw::Context>()> build_context;              // default: context::build_context of the command table
  std::function<fw::Result<std::unique_ptr<fw::Backend>>()> make_backend; // required
  fw::TraceSink trace;
  /// Runs on the main thread right after the setup routine succeeded.
  std::function<void(fw::App&)> on_started;
};

/// Starts the program: builder, state, dispatcher, plug-ins, setup routine,
/// the context built on its own thread with an 8 MiB stack, the build, and
/// the event loop. Returns the loop's exit code; every start-up failure
/// ends the process with exit code 101 and a fixed message on standard error.
int run(RunOptions options);

} // namespace quill
