# The RTSP stream of the encoder channel.
echo "H.264 stream over RTSP (UDP or TCP): rtsp://127.0.0.1/stream1   (try: ffplay -rtsp_transport tcp rtsp://127.0.0.1/stream1)"
