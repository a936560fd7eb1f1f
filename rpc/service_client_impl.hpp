#pragma once
// ServiceClient's members, over the connection driver. Include this only in the one source file
// per service that instantiates it: it carries the coroutine code, which is slow to compile.

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string_view>

#include "rpc/connection.hpp"
#include "rpc/service_client.hpp"

namespace vesper::rpc {

template <class Service>
struct ServiceClient<Service>::Handle {
  std::shared_ptr<Connection<Service>> connection;

  explicit Handle(std::shared_ptr<Connection<Service>> connection)
      : connection(std::move(connection)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    asio::post(connection->strand(), [connection = connection] { connection->release(); });
  }
};

template <class Service>
asio::awaitable<typename ServiceClient<Service>::Outcome> ServiceClient<Service>::call(
    CallContext context, Request request, std::string_view call_name) const {
  // The id is taken now, in call order; the handle travels with the call, so the call counts
  // among the handles even if this ServiceClient is gone before it is awaited.
  const std::uint64_t id = handle_->connection->take_request_id();
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(
      [handle = handle_, id, context, call_name](auto&& handler, Request&& request) {
        handle->connection->submit(handle, id, context, std::move(request), call_name,
                                   std::forward<decltype(handler)>(handler),
                                   [](Outcome&& outcome) { return std::move(outcome); });
      },
      asio::use_awaitable, std::move(request));
}

template <class Service>
template <class Result, class Map>
asio::awaitable<Result> ServiceClient<Service>::call_mapped(CallContext context, Request request,
                                                            std::string_view call_name,
                                                            Map map) const {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
      [handle = handle_, context, call_name, map](auto&& handler, Request&& request) {
        auto& connection = *handle->connection;
        connection.submit(handle, connection.take_request_id(), context, std::move(request),
                          call_name, std::forward<decltype(handler)>(handler), map);
      },
      asio::use_awaitable, std::move(request));
}

template <class Service>
bool ServiceClient<Service>::is_connected() const {
  return handle_ && handle_->connection->running();
}

template <class Service>
ServiceClient<Service> new_client(const ClientConfig& config, asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<Connection<Service>>(config, std::move(socket));
  connection->start();
  return ServiceClient<Service>(
      std::make_shared<typename ServiceClient<Service>::Handle>(std::move(connection)));
}

}  // namespace vesper::rpc
