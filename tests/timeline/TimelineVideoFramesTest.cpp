// Video frames for the timeline through FFmpeg, from short videos this test
// encodes itself and serves on loopback.
#include "timeline/TimelineThumbnails.h"
#include "timeline/VideoFrameReader.h"

#include "platform/runtime/TestClock.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tidewell {
namespace {

using test::waitUntil;

// A 160 × 96 video at 10 frames a second, red until `blueFrom` milliseconds
// and blue from then on, in a Matroska file.
QByteArray video(int milliseconds, int blueFrom) {
  // The folder and the clip in it are removed when `folder` goes out of scope at return, so the
  // file is read back into memory while it still exists.
  QTemporaryDir folder;
  const QByteArray path = folder.filePath(QStringLiteral("clip.mkv")).toUtf8();
  AVFormatContext* out = nullptr;
  // An empty result makes the caller's non-empty check fail before any request is made.
  if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.constData()) < 0) return {};
  // MJPEG codes every frame as a picture of its own, so the decoder does not need any earlier
  // frame to show a later one.
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  codec->width = 160;
  codec->height = 96;
  // 4:2:0 pixel layout: the two chroma planes are half the width and half the height of the luma
  // plane, which the fill loop below relies on.
  codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
  // With a time base of a tenth of a second, a frame's pts equals its index: frame 20 is at 2 s.
  codec->time_base = AVRational{1, 10};
  codec->framerate = AVRational{10, 1};
  if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  EXPECT_GE(avcodec_open2(codec, encoder, nullptr), 0);
  avcodec_parameters_from_context(stream->codecpar, codec);
  // The muxer may pick its own stream time base when the header is written, which is why drain
  // rescales every packet from the codec's time base to the stream's.
  stream->time_base = codec->time_base;
  EXPECT_GE(avio_open(&out->pb, path.constData(), AVIO_FLAG_WRITE), 0);
  EXPECT_GE(avformat_write_header(out, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  // Takes every packet the encoder has ready; it stops at the first negative return, which means
  // either "needs more input" or, after the flush, end of stream.
  auto drain = [&] {
    while (avcodec_receive_packet(codec, packet) >= 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(out, packet);
    }
  };
  // One frame every 100 ms while its start is before the end. For 3000 ms that is indices 0 to 29,
  // the last starting at 2.9 s. For 1500 ms it is 0 to 14, so that clip has no frame at 2 s.
  for (int index = 0; index * 100 < milliseconds; ++index) {
    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    av_frame_get_buffer(frame, 0);
    // With `blueFrom` 2000, frames 20 onward take the blue values; with 0, every frame does.
    const bool blue = index * 100 >= blueFrom;
    // One fill value per plane (luma first, then the two chroma planes). Only the choice between
    // the two sets depends on `blue`.
    const int planes[3] = {blue ? 29 : 76, blue ? 255 : 85, blue ? 107 : 255};
    // Each row is filled up to the plane's visible width only, because `linesize` may be padded
    // beyond it.
    for (int plane = 0; plane < 3; ++plane)
      for (int row = 0; row < (plane ? codec->height / 2 : codec->height); ++row)
        memset(frame->data[plane] + row * frame->linesize[plane], planes[plane],
               size_t(plane ? codec->width / 2 : codec->width));
    // pts counts in the codec time base set above.
    frame->pts = index;
    avcodec_send_frame(codec, frame);
    drain();
    av_frame_free(&frame);
  }
  // A null frame flushes the encoder, so the last drain collects the packets still held inside it.
  avcodec_send_frame(codec, nullptr);
  drain();
  // The trailer is written while the output is still open. Only after that are the packet, codec
  // and file closed.
  av_write_trailer(out);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  // The output file is closed here, before the format context is freed.
  avio_closep(&out->pb);
  avformat_free_context(out);
  // Read back as bytes so the test can serve the clip after the temporary folder is gone.
  QFile file(QString::fromUtf8(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One 3-second clip must yield its frame at 2 s. Every other address must end as a failure with no
// picture.
TEST(TimelineVideoFramesTest, TakesTheFrameAtTwoSecondsOverTheWebOnly) {
  test::LoopbackHttpServer server;
  // Red for the first two seconds, blue from 2 s on, so the frame's colour shows which moment was
  // taken.
  const QByteArray clip = video(3000, 2000);
  ASSERT_FALSE(clip.isEmpty());
  server.setReply(QStringLiteral("/clip.mkv"), {200, {{"Content-Type", "video/x-matroska"}}, clip});
  // Every frame is blue, but the clip ends at 1.4 s, before the moment the reader asks for.
  server.setReply(QStringLiteral("/short.mkv"),
                  {200, {{"Content-Type", "video/x-matroska"}}, video(1500, 0)});
  // 4096 bytes of one letter, with no content type.
  server.setReply(QStringLiteral("/notavideo.mkv"), {200, {}, QByteArray(4096, 'x')});
  // A list that would join other addresses (here only the clip beside it).
  server.setReply(QStringLiteral("/list.ffconcat"), {200, {}, "ffconcat version 1.0\nfile clip.mkv\n"});
  // An HTTP address that redirects to a local file. The test expects it to fail like a direct
  // `file:` address.
  server.setReply(QStringLiteral("/tofile.mkv"), {302, {{"Location", "file:///etc/hostname"}}, {}});
  // A redirect to a `concat:` address that joins the served clip with a local file. The test
  // expects it to fail.
  server.setReply(
      QStringLiteral("/toconcat.mkv"),
      {302, {{"Location", "concat:" + server.url("/clip.mkv").toEncoded() + "|/etc/hostname"}}, {}});
  // Built without a clock argument, unlike the second test.
  TimelineThumbnails thumbnails;
  QSignalSpy ready(&thumbnails, &TimelineThumbnails::ready);
  const QUrl clipUrl = server.url("/clip.mkv");
  thumbnails.requestVideoFrame("clip", clipUrl);
  // The same article and address asked for twice. The count of nine below allows one announcement
  // for the clip.
  thumbnails.requestVideoFrame("clip", clipUrl);  // once per article
  // Eight addresses that must fail: a clip too short, data that is not video, a concat list, two
  // redirects, `file:`, `concat:` and an FTP address.
  const std::pair<const char*, QUrl> failures[] = {
      {"short", server.url("/short.mkv")},
      {"notavideo", server.url("/notavideo.mkv")},
      {"list", server.url("/list.ffconcat")},
      {"tofile", server.url("/tofile.mkv")},
      {"toconcat", server.url("/toconcat.mkv")},
      {"file", QUrl(QStringLiteral("file:///etc/hostname"))},
      {"concat", QUrl("concat:" + server.url("/clip.mkv").toString() + "|/etc/hostname")},
      {"ftp", QUrl(QStringLiteral("ftp://127.0.0.1/clip.mkv"))}};
  // Guids are distinct, so each failure is recorded under its own key.
  for (const auto& [guid, url] : failures) thumbnails.requestVideoFrame(guid, url);
  // Nine ready signals: one for the clip and one for each failure. Failures are announced through
  // the same signal as successes.
  ASSERT_TRUE(waitUntil([&] { return ready.count() == 9; }));
  const QImage frame = thumbnails.picture("clip", clipUrl);
  // The frame keeps the clip's full 160 × 96 size.
  ASSERT_EQ(frame.size(), QSize(160, 96));
  const QColor middle = frame.pixelColor(80, 48);
  // Frames before 2 s are red, so a frame taken too early would fail both this check and the red
  // one.
  EXPECT_GT(middle.blue(), 200) << "the frame at 2 s is blue, the ones before red";
  EXPECT_LT(middle.red(), 60);
  for (const auto& [guid, url] : failures) {
    EXPECT_TRUE(thumbnails.picture(guid, url).isNull()) << guid;
    EXPECT_TRUE(thumbnails.failed(guid, url)) << guid;
  }
  // An https address with no host is refused.
  EXPECT_FALSE(VideoFrameReader::acceptsAddress(QUrl(QStringLiteral("https:///clip.mp4"))));
  // An upper-case scheme with a host is accepted.
  EXPECT_TRUE(VideoFrameReader::acceptsAddress(QUrl(QStringLiteral("HTTPS://example.org/clip.mp4"))));
}

// Two reads run at once. Each read is abandoned after `kTimeoutMilliseconds` of the test clock.
TEST(TimelineVideoFramesTest, ReadsTwoAtATimeAndGivesUpOnAServerThatNeverAnswers) {
  test::LoopbackHttpServer server;
  // A reply delayed a whole day, so no read finishes on its own during the test.
  test::LoopbackHttpReply silent;
  silent.delayMs = 24 * 3600 * 1000;
  for (const char* path : {"/a.mp4", "/b.mp4", "/c.mp4"}) server.setReply(QLatin1String(path), silent);
  // Timeouts are measured on this clock, which only moves when the test advances it.
  TestClock clock;
  {
    // Scoped so the thumbnails are destroyed before the server and the clock.
    TimelineThumbnails thumbnails(clock);
    QSignalSpy ready(&thumbnails, &TimelineThumbnails::ready);
    for (const char* path : {"/a.mp4", "/b.mp4", "/c.mp4"})
      thumbnails.requestVideoFrame(QLatin1String(path), server.url(QLatin1String(path)));
    // The third address must not be asked for yet.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    // Real time passes while the test clock stands still, giving a third request the chance to
    // show up if it were sent.
    QTest::qWait(300);
    EXPECT_EQ(server.requests().size(), 2) << "a third video waits for a free reader";
    EXPECT_EQ(ready.count(), 0);
    // One timeout's worth ends the two running reads. Both are announced as failures, and the
    // freed slot lets the third read start.
    clock.advance(VideoFrameReader::kTimeoutMilliseconds);
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 2 && server.requests().size() == 3; }));
    // The third read started later, so it needs a second advance before it times out.
    clock.advance(VideoFrameReader::kTimeoutMilliseconds);
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 3; }));
    for (const char* path : {"/a.mp4", "/b.mp4", "/c.mp4"})
      EXPECT_TRUE(thumbnails.failed(QLatin1String(path), server.url(QLatin1String(path)))) << path;
    // One more that never answers: going away stops it at once.
    thumbnails.requestVideoFrame("d", server.url("/a.mp4"));
    // The fourth request reaches the server. The closing brace then destroys the thumbnails while
    // that read is still waiting on the day-long delay.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 4; }));
  }
}

}  // namespace
}  // namespace tidewell
