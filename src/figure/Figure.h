// The figure renderer: the keyframe stream, the transform, the faces, the
// fillers and the figure scene.
#pragma once

#include <cstdint>

#include "pc/Types.h"

// The keyframe stream, advanced by the figure's timer handler.
extern uint16_t KeyframeIndex;
extern uint16_t KeyframeTicks;
extern int16_t KeyframeLimit;

// The 65,535-byte heap blocks of the scene: the ScreenBuffer (its first
// 64,000 bytes are the 320x200 image) and the texture buffer.
extern pc::FarPtr ScreenBufferBlock;
extern pc::FarPtr TextureBufferBlock;

// "anifi" into the extended-memory block, "orgman" into BasePose.
void LoadKeyframes();
void LoadBasePose();
// Step record k from the extended-memory block into PoseStep.
void FetchPoseStep(uint16_t k);
// FigurePose minus PoseStep, every slot of the record.
void StepPose();

// The scene's set-up after the palette and the tune: buffers, textures,
// renderer, mode 13h, the palette upload, the pose and the camera.
void BuildFigurePalette();
void SetUpFigureScene();
// Installs the figure timer and draws frames until the keyframe limit.
void RunFigureScene();
// Copies the ScreenBuffer to the screen and darkens it.
void PresentTrail();

void InitFigureModule();
