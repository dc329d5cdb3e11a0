// The engine loop: one thread running a Boost.Asio io_context. Everything of the engine (engine
// calls, and later the replica, sync passes and timers) runs here one task at a time, in order,
// never on the GTK thread.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <thread>

namespace vorsel::host {

class EngineLoop {
 public:
  EngineLoop();
  ~EngineLoop();  // stops the loop after the task in progress and joins the thread
  EngineLoop(const EngineLoop&) = delete;
  EngineLoop& operator=(const EngineLoop&) = delete;

  boost::asio::io_context& context() { return io_; }

  template <class F>
  void post(F&& task) {
    boost::asio::post(io_, std::forward<F>(task));
  }

  // Stops after the task in progress and joins the thread; tasks still queued are dropped. Call it
  // before anything the tasks refer to goes away. Safe to call twice.
  void stop();

  bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace vorsel::host
