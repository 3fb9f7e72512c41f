#!/bin/sh
# Makes the MP3 fixtures of mp3_test.cpp (Debian packages sox and lame). Run from this folder.
set -e
sox -n -r 44100 -c 1 -b 16 mono.wav synth 0.5 sine 440 gain -6
# Left and right in opposite phase: the mono down-mix cancels out.
sox -n -r 44100 -c 1 -b 16 left.wav synth 0.5 sine 330 gain -6
sox left.wav right.wav vol -1
sox -M left.wav right.wav stereo.wav
lame --quiet -m m -b 64 mono.wav mono.mp3
lame --quiet -m s -b 128 stereo.wav stereo.mp3
lame --quiet -m m -b 64 --resample 22.05 mono.wav mono22k.mp3
rm -f left.wav right.wav stereo.wav
# mono.wav stays: a WAV file is no MP3.
