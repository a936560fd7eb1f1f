#pragma once
// The call machinery shared by both services: a cheap-to-copy handle to one connection whose
// driver multiplexes concurrent calls, matches answers to callers by request id, enforces
// deadlines and cancels abandoned calls.
//
// A Service is a struct naming its Request and Response variant types. The driver's code lives in
// service_client_impl.hpp and is instantiated once per service in that service's client source.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string_view>
#include <tl/expected.hpp>

#include "rpc/call_error.hpp"
#include "rpc/envelope.hpp"

namespace vesper::rpc {

template <class Service>
class Connection;

template <class Service>
class ServiceClient {
 public:
  using Request = typename Service::Request;
  using Response = typename Service::Response;
  using Outcome = tl::expected<Response, CallError>;

  // Makes one call and waits for its outcome. Abandoning the wait (cancelling the awaiting
  // operation) cancels the call. `call_name` labels the call in log lines and must outlive it.
  asio::awaitable<Outcome> call(CallContext context, Request request,
                                std::string_view call_name) const;

  // The same call, its outcome turned into a Result by `map` (Outcome -> Result) before the
  // caller resumes. The request id is taken when the call is awaited.
  template <class Result, class Map>
  asio::awaitable<Result> call_mapped(CallContext context, Request request,
                                      std::string_view call_name, Map map) const;

  // True while the connection driver is running.
  bool is_connected() const;

 private:
  struct Handle;
  explicit ServiceClient(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

  template <class S>
  friend ServiceClient<S> new_client(const ClientConfig& config, asio::ip::tcp::socket socket);

  std::shared_ptr<Handle> handle_;
};

// Starts the connection's driver on the socket's executor and returns the first handle.
template <class Service>
ServiceClient<Service> new_client(const ClientConfig& config, asio::ip::tcp::socket socket);

}  // namespace vesper::rpc
