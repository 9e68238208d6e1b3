/*
 * Makes recordings by running external programs one after another. ffmpeg encodes one H.264 stream
 * per channel and, if voice is wanted, a G.726 tone that is then cut into frames with a four-byte
 * header; avfile_make joins these into the container. Each step reads files the previous ones left
 * in the same folder, and the first failure ends the chain with an empty path and the reason in
 * *error, which must not be null. The intermediate files stay beside the recording.
 */
#include "recording_fixture.h"

#include <QFile>
#include <QProcess>

#include "app/services/resource_paths.h"

namespace {

// One voice frame: 20 ms of G.726 at 32 kbit/s, 160 four-bit codes in 80 bytes, as
// the recorders send it (the frame size tells the player the codec).
constexpr int kVoiceCodeBytes = 80;
constexpr int kVoiceFrameMs = 20;

bool WriteVoiceFrames(const QString& codes, const QString& frames, QString* error) {
  QFile in(codes), out(frames);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
    *error = "cannot write " + frames;
    return false;
  }
  const QByteArray data = in.readAll();
  const char header[4] = {0x00, 0x01, static_cast<char>(kVoiceCodeBytes / 2), 0};  // audio frame, 40 words
  // Only whole frames are written; a shorter rest is dropped. Four seconds of tone are 16000
  // bytes, so 200 frames.
  for (qsizetype at = 0; at + kVoiceCodeBytes <= data.size(); at += kVoiceCodeBytes) {
    out.write(header, sizeof header);
    out.write(data.constData() + at, kVoiceCodeBytes);
  }
  return true;
}

}  // namespace

QString ChannelSource(int channel) {
  static const char* const sources[] = {"testsrc",   "smptebars", "rgbtestsrc", "pal75bars",
                                        "testsrc2", "yuvtestsrc", "smptehdbars", "pal100bars"};
  // The pictures repeat after eight channels: channel 8 gets testsrc again.
  return sources[channel % 8];
}

bool RunProgram(const QString& program, const QStringList& arguments, QString* error, QByteArray* output) {
  QProcess process;
  // ffmpeg reports its errors on stderr; merged, they reach the readAll() that fills *error.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // Generous: making the sample recordings on a loaded two-core machine under the
  // sanitizers takes minutes; each test's own CTest limit still bounds it.
  if (!process.waitForFinished(480000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    *error = program + " " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAll()) +
             process.errorString();
    return false;
  }
  if (output) *output = process.readAll();
  return true;
}

QString MakeRecording(const QString& folder, const QString& name, const RecordingRecipe& recipe, QString* error,
                      const QStringList& toolArguments) {
  const QString size = QString("%1x%2").arg(recipe.width).arg(recipe.height);
  const QString seconds = QString::number(recipe.seconds);
  const QString path = folder + "/" + name;
  QStringList make = {"-o", path, "--start", recipe.start};
  for (int channel = 0; channel < recipe.channels; ++channel) {
    const QString stream = folder + QString("/%1-ch%2.h264").arg(name).arg(channel);
    // A source given by the recipe is used as it stands for every channel, so width and height
    // then have no effect.
    const QString source =
        recipe.source.isEmpty() ? ChannelSource(channel) + "=size=" + size + ":rate=25" : recipe.source;
    QStringList encode = {"-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-t", seconds};
    if (!recipe.filter.isEmpty()) encode << "-vf" << recipe.filter;
    // At 25 pictures a second, -g 25 puts key frames at most one second apart, which bounds how
    // far a seek lands before its target. Without B-frames the stream order is also the display
    // order.
    encode << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "25" << "-bf" << "0" << "-pix_fmt"
           << "yuv420p" << "-f" << "h264" << stream;
    if (!RunProgram("ffmpeg", encode, error)) return QString();
    make << QString("%1=%2").arg(channel).arg(stream);
  }
  if (recipe.voice) {
    // RFC 3551 packing (the first code in the low bits) is ffmpeg's "g726le".
    const QString codes = folder + "/" + name + ".g726", frames = folder + "/" + name + ".hisi";
    if (!RunProgram("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000",
                               "-t", seconds, "-c:a", "g726le", "-b:a", "32k", "-f", "g726le", codes},
                    error) ||
        !WriteVoiceFrames(codes, frames, error))
      return QString();
    make << "--voice" << "0=" + frames << "--voice-ms" << QString::number(kVoiceFrameMs);
  }
  if (!RunProgram(QString::fromStdString(ProgramFolder()) + "/avfile_make", make + toolArguments, error)) return QString();
  return path;
}
