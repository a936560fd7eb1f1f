#pragma once
// The shared body of every typed operation; included by the service clients' sources only.

#include "json/codec.hpp"
#include "rpc/service_client_impl.hpp"
#include "rpc/typed_call.hpp"

namespace vesper::rpc {

// Makes the call and returns the payload of the `Expected` response variant.
template <class Expected, class Service>
asio::awaitable<Operation<decltype(Expected::value)>> call_expecting(
    ServiceClient<Service> client, CallContext context, typename Service::Request request,
    std::string_view call_name) {
  using Result = Operation<decltype(Expected::value)>;
  // Not a coroutine: the outcome is turned into the operation's result before the caller
  // resumes, which spares a coroutine frame per call.
  return client.template call_mapped<Result>(
      context, std::move(request), call_name,
      [](typename ServiceClient<Service>::Outcome&& outcome) -> Result {
        if (!outcome) return tl::unexpected(OperationError{std::move(outcome.error())});
        if (auto* answer = std::get_if<Expected>(&*outcome)) return std::move(answer->value);
        return tl::unexpected(OperationError{UnexpectedResponse{
            json::description_of<Expected>().name, json::variant_name(*outcome)}});
      });
}

}  // namespace vesper::rpc
