-- Richards, the twin of bench/jit/zorv/richards.zorv: packets, task control
-- blocks and task data records are records in top-level arrays from index
-- 0, each with its count, referring to each other by index (-1 for none).
local NO_TASK = -1
local NO_WORK = -1

local IDLER = 1
local WORKER = 2
local HANDLER_A = 3
local HANDLER_B = 4
local DEVICE_A = 5
local DEVICE_B = 6

local DEVICE_PACKET_KIND = 0
local WORK_PACKET_KIND = 1
local DATA_SIZE = 4

local TRACING = false

local packets, packet_count = {}, 0
-- DATA_SIZE slots per packet: a packet's data array, flattened.
local packet_data, packet_data_count = {}, 0
local tasks, task_count = {}, 0
local records, record_count = {}, 0

local layout = 0
local task_list = NO_TASK
local current_task = NO_TASK
local current_task_identity = 0
local task_table = {}
local queue_count = 0
local hold_count = 0

local wait, queue_packet, hold_self, release, trace

local function append(packet, queue_head)
    packets[packet].link = NO_WORK
    if NO_WORK == queue_head then return packet end
    local mouse = queue_head
    local link = packets[mouse].link
    while NO_WORK ~= link do
        mouse = link
        link = packets[mouse].link
    end
    packets[mouse].link = packet
    return queue_head
end

local function new_record()
    records[record_count] = {
        pending = NO_WORK, work_in = NO_WORK, device_in = NO_WORK,
        control = 1, count = 0, destination = HANDLER_A
    }
    record_count = record_count + 1
    return record_count - 1
end

local function device_record() return new_record() end
local function handler_record() return new_record() end
local function idle_record()
    local r = new_record()
    records[r].count = 10000
    return r
end
local function worker_record() return new_record() end

local function handler_device_in_add(data, packet) records[data].device_in = append(packet, records[data].device_in) end
local function handler_work_in_add(data, packet) records[data].work_in = append(packet, records[data].work_in) end

local function create_packet(link, identity, kind)
    packets[packet_count] = {link = link, identity = identity, kind = kind, datum = 1}
    packet_count = packet_count + 1
    local i = 0
    while i < DATA_SIZE do
        packet_data[packet_data_count] = 0
        packet_data_count = packet_data_count + 1
        i = i + 1
    end
    return packet_count - 1
end

local function state_running() return {packt_pending = false, task_waiting = false, task_holding = false} end
local function state_waiting() return {packt_pending = false, task_waiting = true, task_holding = false} end
local function state_waiting_with_packet() return {packt_pending = true, task_waiting = true, task_holding = false} end

local function is_task_holding_or_waiting(t)
    return tasks[t].task_holding or (not tasks[t].packt_pending and tasks[t].task_waiting)
end

local function is_waiting_with_packet(t)
    return tasks[t].packt_pending and tasks[t].task_waiting and not tasks[t].task_holding
end

local function set_packet_pending(t)
    tasks[t].packt_pending = true
    tasks[t].task_waiting = false
    tasks[t].task_holding = false
end

local function set_running(t)
    tasks[t].packt_pending = false
    tasks[t].task_waiting = false
    tasks[t].task_holding = false
end

local function add_input_and_check_priority(t, packet, old_task)
    if NO_WORK == tasks[t].input then
        tasks[t].input = packet
        tasks[t].packt_pending = true
        if tasks[t].priority > tasks[old_task].priority then return t end
    else
        tasks[t].input = append(packet, tasks[t].input)
    end
    return old_task
end

local function run_task(t)
    local message = NO_WORK
    if is_waiting_with_packet(t) then
        message = tasks[t].input
        tasks[t].input = packets[message].link
        if NO_WORK == tasks[t].input then
            set_running(t)
        else
            set_packet_pending(t)
        end
    end
    local run = tasks[t].run
    return run(message, tasks[t].handle)
end

local function create_task(identity, priority, work, state, data, run)
    tasks[task_count] = {
        link = task_list, identity = identity, priority = priority, input = work, handle = data,
        packt_pending = state.packt_pending, task_waiting = state.task_waiting,
        task_holding = state.task_holding, run = run
    }
    task_count = task_count + 1
    local tcb = task_count - 1
    task_list = tcb
    task_table[identity] = tcb
end

local function create_device(identity, priority, work, state)
    create_task(identity, priority, work, state, device_record(), function(packet, data)
        if NO_WORK == packet then
            local pending = records[data].pending
            if NO_WORK == pending then return wait() end
            records[data].pending = NO_WORK
            return queue_packet(pending)
        end
        records[data].pending = packet
        if TRACING then trace(packets[packet].datum) end
        return hold_self()
    end)
end

local function create_handler(identity, priority, work, state)
    create_task(identity, priority, work, state, handler_record(), function(packet, data)
        if NO_WORK ~= packet then
            if WORK_PACKET_KIND == packets[packet].kind then
                handler_work_in_add(data, packet)
            else
                handler_device_in_add(data, packet)
            end
        end
        local work_packet = records[data].work_in
        if NO_WORK == work_packet then return wait() end
        local count = packets[work_packet].datum
        if count > DATA_SIZE then
            records[data].work_in = packets[work_packet].link
            return queue_packet(work_packet)
        end
        local device_packet = records[data].device_in
        if NO_WORK == device_packet then return wait() end
        records[data].device_in = packets[device_packet].link
        packets[device_packet].datum = packet_data[work_packet * DATA_SIZE + count - 1]
        packets[work_packet].datum = count + 1
        return queue_packet(device_packet)
    end)
end

local function create_idler(identity, priority, work, state)
    create_task(identity, priority, work, state, idle_record(), function(packet, data)
        records[data].count = records[data].count - 1
        if 0 == records[data].count then return hold_self() end
        local control = records[data].control
        if 0 == bit.band(control, 1) then
            records[data].control = math.floor(control / 2)
            return release(DEVICE_A)
        end
        records[data].control = bit.bxor(math.floor((control - 1) / 2), 53256)
        return release(DEVICE_B)
    end)
end

local function create_worker(identity, priority, work, state)
    create_task(identity, priority, work, state, worker_record(), function(packet, data)
        if NO_WORK == packet then return wait() end
        if HANDLER_A == records[data].destination then
            records[data].destination = HANDLER_B
        else
            records[data].destination = HANDLER_A
        end
        packets[packet].identity = records[data].destination
        packets[packet].datum = 1
        local i = 0
        while i < DATA_SIZE do
            records[data].count = records[data].count + 1
            if records[data].count > 26 then records[data].count = 1 end
            packet_data[packet * DATA_SIZE + i] = 65 + records[data].count - 1
            i = i + 1
        end
        return queue_packet(packet)
    end)
end

local schedule

local function start()
    create_idler(IDLER, 0, NO_WORK, state_running())
    local queue = create_packet(NO_WORK, WORKER, WORK_PACKET_KIND)
    queue = create_packet(queue, WORKER, WORK_PACKET_KIND)

    create_worker(WORKER, 1000, queue, state_waiting_with_packet())
    queue = create_packet(NO_WORK, DEVICE_A, DEVICE_PACKET_KIND)
    queue = create_packet(queue, DEVICE_A, DEVICE_PACKET_KIND)
    queue = create_packet(queue, DEVICE_A, DEVICE_PACKET_KIND)

    create_handler(HANDLER_A, 2000, queue, state_waiting_with_packet())
    queue = create_packet(NO_WORK, DEVICE_B, DEVICE_PACKET_KIND)
    queue = create_packet(queue, DEVICE_B, DEVICE_PACKET_KIND)
    queue = create_packet(queue, DEVICE_B, DEVICE_PACKET_KIND)

    create_handler(HANDLER_B, 3000, queue, state_waiting_with_packet())
    create_device(DEVICE_A, 4000, NO_WORK, state_waiting())
    create_device(DEVICE_B, 5000, NO_WORK, state_waiting())

    schedule()

    return queue_count == 23246 and hold_count == 9297
end

local function find_task(identity)
    local task = task_table[identity]
    if task == NO_TASK then error("find_task failed") end
    return task
end

function hold_self()
    hold_count = hold_count + 1
    tasks[current_task].task_holding = true
    return tasks[current_task].link
end

function queue_packet(packet)
    local task = find_task(packets[packet].identity)
    if NO_TASK == task then return NO_TASK end
    queue_count = queue_count + 1
    packets[packet].link = NO_WORK
    packets[packet].identity = current_task_identity
    return add_input_and_check_priority(task, packet, current_task)
end

function release(identity)
    local task = find_task(identity)
    if NO_TASK == task then return NO_TASK end
    tasks[task].task_holding = false
    if tasks[task].priority > tasks[current_task].priority then return task end
    return current_task
end

function trace(id)
    layout = layout - 1
    if 0 >= layout then
        print("")
        layout = 50
    end
    print(id)
end

function wait()
    tasks[current_task].task_waiting = true
    return current_task
end

function schedule()
    current_task = task_list
    while current_task ~= NO_TASK do
        if is_task_holding_or_waiting(current_task) then
            current_task = tasks[current_task].link
        else
            current_task_identity = tasks[current_task].identity
            if TRACING then trace(current_task_identity - 1) end
            current_task = run_task(current_task)
        end
    end
end

-- A new scheduler each time, as the original's Scheduler.new().
local function benchmark()
    packets, packet_count = {}, 0
    packet_data, packet_data_count = {}, 0
    tasks, task_count = {}, 0
    records, record_count = {}, 0
    layout = 0
    task_list = NO_TASK
    current_task = NO_TASK
    current_task_identity = 0
    task_table = {[0] = NO_TASK, NO_TASK, NO_TASK, NO_TASK, NO_TASK, NO_TASK, NO_TASK}
    queue_count = 0
    hold_count = 0
    return start()
end

local function verify_result(result) return result end

local ITERATIONS = 12
local result = false
local iteration = 0
while iteration < ITERATIONS do
    result = benchmark()
    if not verify_result(result) then error("richards: wrong result") end
    iteration = iteration + 1
end
print("richards " .. tostring(result))
