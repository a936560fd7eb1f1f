#pragma once
// The shared body of every typed operation; included by the service clients' sources only.

#include "rpc/json/codec.hpp"
#include "rpc/service_client_impl.hpp"
#include "rpc/typed_call.hpp"

namespace vesper::rpc {

// Makes the call and returns the payload of the `Expected` response variant.
template <class Expected, class Service>
asio::awaitable<Operation<decltype(Expected::value)>> call_expecting(
    ServiceClient<Service> client, CallContext context, typename Service::Request request,
    std::string_view call_name) {
  auto outcome = co_await client.call(context, std::move(request), call_name);
  if (!outcome) co_return tl::unexpected(OperationError{std::move(outcome.error())});
  if (auto* answer = std::get_if<Expected>(&*outcome)) co_return std::move(answer->value);
  co_return tl::unexpected(OperationError{
      UnexpectedResponse{json::description_of<Expected>().name, json::variant_name(*outcome)}});
}

}  // namespace vesper::rpc
