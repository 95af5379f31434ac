#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "json/reader.h"
#include "json/writer.h"
#include "provider/openai.h"
#include "usage/scope.h"
#include "pyfmt/pyfmt.h"
#include "support/loopback_server.h"
#include "wire_util.h"

namespace vostrel::provider {
namespace {

using testing::LoopbackServer;
using testing::ScriptedReply;
using wire_test::parse;

class OpenAiWireTest : public ::testing::Test {
 protected:
  std::string base() const { return server_.url("/v1"); }

  LoopbackServer server_;
  Messages messages_ = {JsonObject{{"role", "system"}, {"content", "Be brief."}},
                        JsonObject{{"role", "user"}, {"content", "caf\xc3\xa9?"}}};
  std::vector<ToolSpec> tools_ = {
      ToolSpec::make("read_file", "Reads a file", JsonObject{{"type", "object"}}, nullptr)};
};

constexpr std::string_view kMessages =
    R"("messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"café?"}])";
constexpr std::string_view kTools =
    R"("tools":[{"type":"function","function":{"name":"read_file","description":"Reads a file","parameters":{"type":"object"}}}])";

TEST_F(OpenAiWireTest, BuildsHeadersAndBodyInTheirOrder) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<Provider>()> make;
    bool with_tools;
    std::vector<std::string> headers;
    std::string body;
  };
  const std::string m(kMessages), t(kTools);
  const std::vector<Case> cases = {
      {"openrouter, no app headers",
       [&] { return std::make_unique<OpenRouterProvider>(RetrySettings{}, OpenRouterConfig{.api_key = "sk-or", .base_url = base() + "//"}); },
       false,
       {"Authorization: Bearer sk-or", "Content-Type: application/json"},
       R"({"model":"m",)" + m + R"(,"temperature":1.0,"top_p":1.0,"stream":false,"reasoning":{"effort":"high"}})"},
      {"openrouter with app headers and tools",
       [&] {
         OpenRouterConfig c{.api_key = "sk-or", .base_url = base()};
         c.app_url = "https://example.test";
         c.app_name = "Vostrel";
         c.max_tokens = 512;
         return std::make_unique<OpenRouterProvider>(RetrySettings{}, c);
       },
       true,
       {"Authorization: Bearer sk-or", "Content-Type: application/json", "HTTP-Referer: https://example.test",
        "X-Title: Vostrel"},
       R"({"model":"m",)" + m + R"(,"temperature":1.0,"top_p":1.0,"stream":false,"max_tokens":512,)" +
           R"("reasoning":{"effort":"high"},)" + t + "}"},
      {"openai with response format, NaN temperature, empty key",
       [&] {
         OpenAiConfig c{.api_key = "", .base_url = base()};
         c.temperature = std::nan("");
         c.top_p = 0.5;
         c.response_format = json_schema_response_format("", true, JsonObject{{"type", "object"}});
         return std::make_unique<OpenAiProvider>(RetrySettings{}, c);
       },
       true,
       {"Authorization: Bearer ", "Content-Type: application/json"},
       R"({"model":"m",)" + m + R"(,"temperature":null,"top_p":0.5,"stream":false,)" +
           R"("response_format":{"type":"json_schema","json_schema":{"name":"response_format","strict":true,"schema":{"type":"object"}}},)" +
           R"("reasoning_effort":"high",)" + t + "}"},
      {"openai with both latches set",
       [&] {
         auto p = std::make_unique<OpenAiProvider>(RetrySettings{}, OpenAiConfig{.api_key = "k", .base_url = base()});
         p->state().native_tools_rejected = true;
         p->state().reasoning_effort_rejected = true;
         return p;
       },
       true,
       {"Authorization: Bearer k", "Content-Type: application/json"},
       R"({"model":"m",)" + m + R"(,"temperature":1.0,"top_p":1.0,"stream":false})"},
      {"custom with extra headers and body",
       [&] {
         CustomConfig c;
         c.url = base() + "/";
         c.api_key = "k";
         c.extra_headers = {{"Authorization", "Token x"}, {"authorization", "lower"}, {"X-Org", "o"}};
         c.extra_body = JsonObject{{"temperature", 0}, {"seed", 7}};
         return std::make_unique<CustomProvider>(RetrySettings{}, c);
       },
       true,
       {"Authorization: Token x", "Content-Type: application/json", "authorization: lower", "X-Org: o"},
       R"({"model":"m",)" + m + R"(,"temperature":0,"top_p":1.0,"stream":false,"reasoning_effort":"high","seed":7,)" + t + "}"},
      {"custom whose extra body holds tools, none sent",
       [&] {
         CustomConfig c;
         c.url = base();
         c.extra_body = JsonObject{{"tools", "mine"}, {"model", "override"}};
         return std::make_unique<CustomProvider>(RetrySettings{}, c);
       },
       false,
       {"Authorization: Bearer ", "Content-Type: application/json"},
       R"({"model":"override",)" + m + R"(,"temperature":1.0,"top_p":1.0,"stream":false,"reasoning_effort":"high","tools":"mine"})"},
      {"custom whose extra body holds tools, tools sent in place",
       [&] {
         CustomConfig c;
         c.url = base();
         c.extra_body = JsonObject{{"tools", "mine"}, {"seed", 1}};
         return std::make_unique<CustomProvider>(RetrySettings{}, c);
       },
       true,
       {"Authorization: Bearer ", "Content-Type: application/json"},
       R"({"model":"m",)" + m + R"(,"temperature":1.0,"top_p":1.0,"stream":false,"reasoning_effort":"high",)" + t + R"(,"seed":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Provider> p = c.make();
    server_.push(testing::openai_chat_reply(R"({"ok": true})"));  // also valid structured output
    Result<ProviderResponse> r =
        p->chat("m", messages_, c.with_tools ? ToolList(tools_) : std::nullopt, ReasoningEffort::kHigh);
    ASSERT_TRUE(r.ok()) << r.error().error_text();
    testing::HttpRequest got = server_.last_request();
    EXPECT_EQ(got.target, "/v1/chat/completions");
    EXPECT_EQ(wire_test::our_headers(got), c.headers);
    EXPECT_EQ(got.body, c.body);
  }
}

TEST_F(OpenAiWireTest, ChecksEveryReplyShape) {
  const std::vector<wire_test::ReplyCase> cases = {
      {"text with a null error", R"({"error":null,"model":"m-2024","choices":[{"finish_reason":"length","message":{"content":"  hi \n"}}]})",
       "", "hi", 0, "length", "m-2024"},
      {"error object", R"({"error":{"message":"nope"}})", "API error from m: "},
      {"no choices", R"({"id":"x"})", "Unexpected response structure from m: "},
      {"empty choices", R"({"choices":[]})", "Unexpected response structure from m: "},
      {"content filter", R"({"choices":[{"finish_reason":"content_filter","message":{"content":"x"}}]})",
       "Provider response from m indicates content_filter: "},
      {"message not an object", R"({"choices":[{"message":"hi"}]})", "Unexpected response structure from m: "},
      {"refusal text", R"({"choices":[{"message":{"content":"x","refusal":"I can't"}}]})",
       "Provider response from m indicates refusal: "},
      {"blank refusal is ignored", R"({"choices":[{"message":{"content":"x","refusal":" \n"}}]})", "", "x"},
      {"refusal part", R"({"choices":[{"message":{"content":[{"type":"text"},{"type":"refusal","refusal":"no"}]}}]})",
       "Provider response from m indicates refusal: "},
      {"null content with a tool call",
       R"({"choices":[{"finish_reason":"tool_calls","message":{"content":null,"tool_calls":[{"id":"c1","function":{"name":"f","arguments":"{}"}}]}}]})",
       "", "", 1, "tool_calls"},
      {"null content, no tool call", R"({"choices":[{"message":{"content":null}}]})", "Unexpected response structure from m: "},
      {"missing content, no tool call", R"({"choices":[{"message":{}}]})", "Unexpected response structure from m: "},
      {"content of another type", R"({"choices":[{"finish_reason":7,"message":{"content":42}}],"model":3})", "", "", 0, "", "m"},
      {"parts without refusal give empty text", R"({"choices":[{"message":{"content":[{"type":"text","text":"a"}]}}]})", ""},
  };
  OpenAiProvider p(RetrySettings{}, OpenAiConfig{.api_key = "k", .base_url = base()});
  wire_test::check_reply_cases(server_, "m", cases, [&] { return p.chat("m", {}, std::nullopt, ReasoningEffort::kLow); });
}

TEST_F(OpenAiWireTest, CopiesUsageOnlyWhenItIsAnObject) {
  OpenRouterProvider p(RetrySettings{}, OpenRouterConfig{.api_key = "k", .base_url = base()});
  server_.push(ScriptedReply::json_text(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":3,"x":[1]}})"));
  server_.push(ScriptedReply::json_text(R"({"choices":[{"message":{"content":"a"}}],"usage":[1]})"));
  EXPECT_EQ(to_json(JsonValue(p.chat("m", messages_, std::nullopt, ReasoningEffort::kLow)->usage)),
            R"({"prompt_tokens":3,"x":[1]})");
  EXPECT_TRUE(p.chat("m", messages_, std::nullopt, ReasoningEffort::kLow)->usage.empty());
}

TEST_F(OpenAiWireTest, ParsesStructuredOutputOrExplainsTheReply) {
  OpenAiConfig c{.api_key = "k", .base_url = base()};
  c.response_format = json_schema_response_format("answer", false, JsonObject{{"type", "object"}});
  OpenAiProvider p(RetrySettings{}, c);
  server_.push(ScriptedReply::json_text(R"({"choices":[{"message":{"content":"  {\"a\": [1, 2]}  "}}]})"));
  Result<ProviderResponse> ok = p.chat("m", messages_, std::nullopt, ReasoningEffort::kLow);
  ASSERT_TRUE(ok.ok()) << ok.error().error_text();
  ASSERT_TRUE(ok->structured.has_value());
  EXPECT_EQ(to_json(*ok->structured), R"({"a":[1,2]})");
  EXPECT_EQ(ok->content, R"({"a": [1, 2]})");

  server_.push(ScriptedReply::json_text(R"({"id":"x","choices":[{"finish_reason":"stop","message":{"content":"Sure! Here it is."}}]})"));
  Result<ProviderResponse> prose = p.chat("m", messages_, std::nullopt, ReasoningEffort::kLow);
  ASSERT_FALSE(prose.ok());
  EXPECT_EQ(prose.error().kind, ErrorKind::kProvider);
  EXPECT_EQ(prose.error().message,
            "Structured output parsing failed for m: expected value at line 1 column 1. Response shape: "
            "{'keys': ['id', 'choices'], 'choice_count': 1, 'finish_reason': 'stop'}");

  // With tool calls in the reply nothing is parsed.
  server_.push(ScriptedReply::json_text(R"({"choices":[{"message":{"content":"prose","tool_calls":[{"function":{"name":"f"}}]}}]})"));
  Result<ProviderResponse> tools = p.chat("m", messages_, std::nullopt, ReasoningEffort::kLow);
  ASSERT_TRUE(tools.ok());
  EXPECT_FALSE(tools->structured.has_value());
}

TEST_F(OpenAiWireTest, PassesTransportErrorsOnWithoutTheKey) {
  const std::string key = "sk-live-0123456789abcdef";
  CustomConfig c;
  c.url = base();
  c.api_key = key;
  CustomProvider p(RetrySettings{}, c);
  server_.push(ScriptedReply::text(401, "Incorrect API key provided: " + key + "."));
  Result<ProviderResponse> r = p.chat("m", messages_, std::nullopt, ReasoningEffort::kLow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::kProviderHttp);
  EXPECT_EQ(r.error().status, 401);
  EXPECT_EQ(r.error().url, base() + "/chat/completions");
  EXPECT_EQ(r.error().body, "Incorrect API key provided: [redacted].");

  // A custom endpoint's credential may travel in an extra header instead.
  CustomConfig keyed;
  keyed.url = base();
  keyed.extra_headers = {{"api-key", "azure-0123456789abcdef"}, {"X-Title", "application/json"}};
  CustomProvider by_header(RetrySettings{}, keyed);
  server_.push(ScriptedReply::text(401, "bad api-key azure-0123456789abcdef for application/json"));
  Result<ProviderResponse> echoed = by_header.chat("m", messages_, std::nullopt, ReasoningEffort::kLow);
  ASSERT_FALSE(echoed.ok());
  EXPECT_EQ(echoed.error().body, "bad api-key [redacted] for application/json")
      << "credential headers are redacted, other header values are not";
  keyed.extra_headers = {{"Authorization", "Bearer custom-0123456789abcdef"}};
  CustomProvider by_bearer(RetrySettings{}, keyed);
  server_.push(ScriptedReply::text(401, "token custom-0123456789abcdef expired"));
  EXPECT_EQ(by_bearer.chat("m", messages_, std::nullopt, ReasoningEffort::kLow).error().body,
            "token [redacted] expired");

  server_.push(ScriptedReply::text(404, "no model"));
  Result<ProviderResponse> missing = p.chat("m", messages_, std::nullopt, ReasoningEffort::kLow);
  EXPECT_EQ(missing.error(), CoreError::provider_http(404, base() + "/chat/completions", "no model"));
}

TEST(ParseOpenAiToolCallsTest, ReadsWhatItCanAndSkipsTheRest) {
  struct Case {
    std::string name;
    std::string message;
    std::string calls;  // [[name, arguments, id], ...] as JSON
  };
  const std::vector<Case> cases = {
      {"not a list", R"({"tool_calls":{}})", "[]"},
      {"object arguments and id",
       R"({"tool_calls":[{"id":"c1","function":{"name":"f","arguments":{"a":1}}}]})", R"([["f",{"a":1},"c1"]])"},
      {"empty argument text", R"({"tool_calls":[{"function":{"name":"f","arguments":""}}]})", R"([["f",{},""]])"},
      {"argument text holding an array", R"({"tool_calls":[{"function":{"name":"f","arguments":"[1,2]"}}]})",
       R"([["f",{"raw":[1,2]},""]])"},
      {"argument text that is not JSON", R"({"tool_calls":[{"function":{"name":"f","arguments":"{oops"}}]})",
       R"([["f",{"raw":"{oops"},""]])"},
      {"arguments of other kinds", R"({"tool_calls":[{"function":{"name":"f","arguments":[1]}},{"function":{"name":"g","arguments":true}}]})",
       R"([["f",{},""],["g",{},""]])"},
      {"unusable entries skipped",
       R"({"tool_calls":[1,{"function":"f"},{"function":{"name":""}},{"function":{"name":0}},{"function":{"name":null}},{"function":{"name":"ok"}}]})",
       R"([["ok",{},""]])"},
      {"names and ids that are not strings", R"({"tool_calls":[{"id":0,"function":{"name":5}},{"id":true,"function":{"name":[1]}}]})",
       R"([["5",{},""],["[1]",{},"True"]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wire_test::calls_json(parse_openai_tool_calls(parse(c.message))), c.calls);
  }
}

}  // namespace
}  // namespace vostrel::provider

namespace vostrel::provider {
namespace {

// The whole road of one call in a run: retry loop, dispatch, wire, transport,
// loopback server, usage record and price.
TEST_F(OpenAiWireTest, MeteredCallWithARetryEndToEnd) {
  auto meter = *usage::UsageMeter::create({}, {{"OpenRouterProvider", "m", 1'000'000, 1'000'000, {}, {}}}, {});
  OpenRouterProvider p(RetrySettings{1, 0.0, std::nullopt, std::nullopt}, OpenRouterConfig{.api_key = "k", .base_url = base()});
  server_.push(ScriptedReply::text(500, "overloaded"));
  server_.push(testing::openai_chat_reply("  answer  "));
  usage::ScopedUsage scope({"alice", "agent", meter});
  Result<ProviderResponse> r = p.chat_with_retries("m", messages_, "turn", std::nullopt, ReasoningEffort::kHigh);
  ASSERT_TRUE(r.ok()) << r.error().error_text();
  EXPECT_EQ(r->content, "answer");
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(to_json(meter->ledger.to_json().find("records")->as_array()[1]),
            R"({"actor":"alice","provider":"OpenRouterProvider","model":"m","purpose":"turn","failed":false,"opaque":false,)"
            R"("usage":{"input_tokens":12,"output_tokens":5,"total_tokens":17,"cached_input_tokens":null,)"
            R"("cache_creation_input_tokens":null,"reasoning_tokens":null},"cost_microusd":17})");
  EXPECT_TRUE(meter->ledger.records[0].failed);
  EXPECT_EQ(meter->ledger.totals.provider_operations, 2u);
  EXPECT_EQ(meter->in_flight, 0u);
}

}  // namespace
}  // namespace vostrel::provider
