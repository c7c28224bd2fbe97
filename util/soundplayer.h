#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Plays WAV files synchronously.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // waveOutGetNumDevs() > 0
    virtual bool hasOutputDevice() = 0;
    // Plays the file and returns when it has ended, at the latest after `bound`.
    virtual void playToEnd(const QString& path, std::chrono::milliseconds bound) = 0;
};

// Qt Multimedia. Needs a QCoreApplication. The sound plays in a thread of its own: the caller's
// thread runs nothing (no timer, no event) until it has ended.
class QtSoundPlayer final : public SoundPlayer
{
public:
    // deviceQuery replaces QMediaDevices::audioOutputs() (tests).
    explicit QtSoundPlayer(std::function<bool()> deviceQuery = {});

    bool hasOutputDevice() override;
    void playToEnd(const QString& path, std::chrono::milliseconds bound) override;

private:
    std::function<bool()> m_deviceQuery;
};

// The playing time of a PCM (or any RIFF WAVE with a byte rate) file from its header; nullopt when
// the file is not such a file.
std::optional<std::chrono::milliseconds> wavDuration(const QString& path);

// The file to play for `path`: the exact name when it exists, else an entry of the same folder
// whose name equals it ignoring case (Windows saw "Q2.wav" and "q2.wav" as one file). Empty when
// there is none.
QString findSoundFile(const QString& path);
