// Send to Stable Diffusion through quiltor-cli against fake_sd_server.py: the
// requests carry what the settings say, the whole cycle equals a manual
// import of the same returned picture byte for byte, and every bad answer is
// one error line that leaves the document as it was.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ShellQuote;

namespace {

const char* kSlice = "slice_001_(44,0,512,512).png";

// One server for the whole program; the prompt picks each run's failure.
struct FakeServer {
  std::string dir = testing_support::TempDir();
  std::string port;
  int pid = 0;
  FakeServer() {
    std::string out;
    testing_support::Run("python3 " + ShellQuote(QUILTOR_SOURCE_DIR "/tests/sd/fake_sd_server.py") +
                             " --port-file " + ShellQuote(dir + "/port") + " --record " +
                             ShellQuote(dir + "/record") +
                             " --auth user:secret >/dev/null 2>&1 & echo $!",
                         &out);
    pid = std::atoi(out.c_str());
    for (int i = 0; i < 300 && !fs::exists(dir + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(dir + "/port") >> port;
  }
  ~FakeServer() {
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  std::string Url(const std::string& user = "") const {
    return "http://" + user + "127.0.0.1:" + port;
  }
  // The requests recorded since the last call.
  std::vector<QJsonObject> Requests() {
    std::vector<QJsonObject> list;
    std::ifstream in(dir + "/record");
    for (std::string line; std::getline(in, line);)
      list.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    fs::remove(dir + "/record");
    return list;
  }
};

FakeServer& Server() {
  static FakeServer server;
  return server;
}

// A fresh folder with castle.png, short polls and a small answer limit.
std::string NewFolder() {
  const std::string dir = testing_support::TempDir();
  fs::create_directories(dir + "/config/Orvandel");
  fs::create_directories(dir + "/out");
  std::ofstream(dir + "/config/Orvandel/Quiltor.conf")
      << "[StableDiffusion]\nPollMs=20\nIdleTimeoutMs=1500\nAnswerLimitMB=2\n";
  EXPECT_EQ(testing_support::Run("convert -size 600x400 gradient:red-blue PNG24:" +
                                 ShellQuote(dir + "/castle.png")),
            0);
  // Two ComfyUI workflows: a good one, and one whose run fails.
  for (const auto& [name, text] : {std::pair{"workflow", "castle"}, {"failing", "fail:comfyerror"}})
    std::ofstream(dir + "/" + name + ".json") << R"({
      "1": {"class_type": "LoadImage", "inputs": {"image": "x.png"}, "_meta": {"title": "quiltor_input"}},
      "2": {"class_type": "CLIPTextEncode", "inputs": {"text": ")"
                                              << text << R"("}, "_meta": {"title": "P"}},
      "9": {"class_type": "SaveImage", "inputs": {"images": ["8", 0]}, "_meta": {"title": "Save"}}})";
  return dir;
}

std::string RunScript(const std::string& dir, const std::string& body) {
  std::ofstream(dir + "/s.script")
      << "open castle.png\nfolder " << dir << "/slices\nplace 44 0 512 512\n"
      << body;
  std::string out;
  const std::string d = ShellQuote(dir);
  testing_support::Run("cd " + d + " && HOME=" + d + " XDG_CONFIG_HOME=" + d + "/config " +
                           ShellQuote(QUILTOR_CLI) + " run s.script 2>&1",
                       &out);
  return out;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool SameBytes(const QJsonValue& base64, const std::string& path) {
  const QByteArray sent = QByteArray::fromBase64(base64.toString().toLatin1());
  return ReadFileBytes(path) == std::vector<uint8_t>(sent.begin(), sent.end());
}

// Every pixel of result is the negative of the one in sent.
void ExpectNegative(const std::string& sent, const std::string& result) {
  CISImageEx a, b;
  ASSERT_EQ(a.Load(sent), kISOk);
  ASSERT_EQ(b.Load(result), kISOk);
  ASSERT_EQ(a.m_width, b.m_width);
  for (size_t i = 0; i < size_t{a.m_width} * a.m_height * 3; ++i)
    ASSERT_EQ(255 - a.Pixels()[i], b.Pixels()[i]) << "byte " << i;
}

TEST(SendToSd, WebUiCycleEqualsAManualImportOfTheSamePicture) {
  FakeServer& server = Server();
  server.Requests();
  const std::string dir = NewFolder();
  const std::string out =
      RunScript(dir, "shadow-copy\nsd-server " + server.Url("user:secret@") +
                         "\nsd-set prompt a castle on a hill\nsd-set seed 42\nsd-set controlnet "
                         "on\nsd-set cn-model canny\nsend " +
                         dir + "/out\napply\nsave\n");
  const std::string result = dir + "/out/slice_001_(44,0,512,512)-sd.png";
  EXPECT_NE(out.find("Sent to Stable Diffusion: " + dir + "/slices/" + kSlice), std::string::npos)
      << out;
  EXPECT_NE(out.find("# progress: 100%"), std::string::npos) << out;
  EXPECT_NE(out.find("Load & Merge Slice: " + result), std::string::npos) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << "the password was shown";
  ExpectNegative(dir + "/slices/" + kSlice, result);

  QJsonObject request;
  for (const QJsonObject& r : server.Requests())
    if (r[u"path"].toString() == u"/sdapi/v1/img2img") request = r;
  EXPECT_EQ(request[u"authorization"].toString(), QStringLiteral("Basic dXNlcjpzZWNyZXQ="));
  const QJsonObject body = request[u"json"].toObject();
  const QJsonObject expected =
      QJsonDocument::fromJson(
          R"({"prompt": "a castle on a hill", "seed": 42, "denoising_strength": 0.4, "steps": 25,
          "cfg_scale": 7, "sampler_name": "Euler a", "width": 512, "height": 512,
          "send_images": true, "save_images": false})")
          .object();
  for (auto it = expected.begin(); it != expected.end(); ++it)
    EXPECT_EQ(body[it.key()], it.value()) << it.key().toStdString();
  EXPECT_TRUE(SameBytes(body[u"init_images"][0], dir + "/slices/" + kSlice));
  const QJsonObject unit = body[u"alwayson_scripts"][u"ControlNet"][u"args"][0].toObject();
  EXPECT_TRUE(unit[u"enabled"].toBool());
  EXPECT_EQ(unit[u"model"].toString(), QStringLiteral("canny"));
  EXPECT_TRUE(SameBytes(unit[u"image"], dir + "/slices/ControlNet_Slice_001.png"));

  // The same picture dropped by hand after a plain export.
  const std::string manual = NewFolder();
  RunScript(manual, "shadow-copy\nexport\nimport " + result + "\napply\nsave\n");
  EXPECT_EQ(ReadFileBytes(dir + "/castle_0001.png"), ReadFileBytes(manual + "/castle_0001.png"));

  // A second run never overwrites the first result: its export moves past the
  // first slice's name, and so does its result.
  const std::vector<uint8_t> first = ReadFileBytes(result);
  RunScript(dir, "sd-server " + server.Url() + "\nsend " + dir + "/out\n");
  EXPECT_TRUE(fs::exists(dir + "/out/slice_002_(44,0,512,512)-sd.png"));
  EXPECT_EQ(ReadFileBytes(result), first);
}

TEST(SendToSd, ComfyUiUploadsTheSliceIntoTheTitledNodeAndFetchesTheSavedImage) {
  FakeServer& server = Server();
  server.Requests();
  const std::string dir = NewFolder();
  const std::string out =
      RunScript(dir, "sd-server " + server.Url() + " comfyui\nsd-set workflow " + dir +
                         "/workflow.json\nsend\n");
  // Without an img2img folder the result lands beside the slice.
  const std::string result = dir + "/slices/slice_001_(44,0,512,512)-sd.png";
  EXPECT_NE(out.find("Load & Merge Slice: " + result), std::string::npos) << out;
  ExpectNegative(dir + "/slices/" + kSlice, result);
  bool queued = false;
  for (const QJsonObject& r : server.Requests())
    if (r[u"path"].toString() == u"/prompt") {
      queued = true;
      EXPECT_EQ(r[u"json"][u"prompt"][u"1"][u"inputs"][u"image"].toString(),
                QString::fromLatin1(kSlice));
      EXPECT_FALSE(r[u"json"][u"client_id"].toString().isEmpty());
    }
  EXPECT_TRUE(queued);
}

struct Failure {
  const char* name;
  std::string setup;  // script lines; SERVER stands for the server's address
  std::string expected;
  int errorLines;  // "Error: Stable Diffusion:" lines
};

class SendFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(SendFailure, IsOneClearLineAndLeavesTheDocumentAsItWas) {
  const Failure& f = GetParam();
  const std::string dir = NewFolder();
  std::string setup = f.setup;
  for (size_t at; (at = setup.find("SERVER")) != std::string::npos;)
    setup.replace(at, 6, Server().Url());
  for (size_t at; (at = setup.find("HOST")) != std::string::npos;)
    setup.replace(at, 4, "127.0.0.1:" + Server().port);
  if (const size_t at = setup.find("DIR"); at != std::string::npos) setup.replace(at, 3, dir);
  const std::string out = RunScript(dir, "write-main before.png\n" + setup + "\nsend " + dir +
                                             "/out\nstate\nwrite-main after.png\n");
  EXPECT_NE(out.find(f.expected), std::string::npos) << out;
  EXPECT_EQ(Count(out, "\nError: Stable Diffusion: "), f.errorLines) << out;
  EXPECT_EQ(Count(out, "# box: Error: Stable Diffusion: "), f.errorLines) << out;
  EXPECT_NE(out.find("state: mode=Locked"), std::string::npos) << out;
  EXPECT_EQ(out.find("wrongpw"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(dir + "/before.png"), ReadFileBytes(dir + "/after.png"));
  if (f.errorLines) {
    EXPECT_TRUE(fs::is_empty(dir + "/out"));
  }
}

const std::string kWebUi = "sd-server SERVER\nsd-set prompt fail:";

INSTANTIATE_TEST_SUITE_P(
    Kinds, SendFailure,
    ::testing::Values(
        Failure{"refused", "sd-server http://127.0.0.1:1",
                "Error: Stable Diffusion: connection refused by http://127.0.0.1:1", 1},
        Failure{"silent", kWebUi + "silent", "Stable Diffusion: no answer from", 1},
        Failure{"http500", kWebUi + "http500",
                "HTTP 500 from /sdapi/v1/img2img: CUDA out of memory", 1},
        Failure{"badjson", kWebUi + "badjson",
                "unexpected answer from /sdapi/v1/img2img: no images", 1},
        Failure{"badbase64", kWebUi + "badbase64", "the image is not valid base64", 1},
        Failure{"badimage", kWebUi + "badimage", "the server's picture can't be read", 1},
        Failure{"huge", kWebUi + "huge", "/sdapi/v1/img2img is larger than 2 MB", 1},
        Failure{"wrongauth", "sd-server http://user:wrongpw@HOST",
                "HTTP 401 from /sdapi/v1/img2img: Not authenticated", 1},
        Failure{"wrongsize", kWebUi + "wrongsize", "# box: This file size doesn't correspond", 0},
        Failure{"comfyerror", "sd-server SERVER comfyui\nsd-set workflow DIR/failing.json",
                "the workflow failed: Sampler exploded", 1},
        Failure{"comfynoinput", "sd-server SERVER comfyui\nsd-set workflow DIR/castle.png",
                "can't read the workflow", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
